"""A child program run for a caller on the real board: a private board whose
new-user application is a shell script in the applications directory. The
caller, on the built-in telnet modem, sees what the script writes, answers
it, and is back at the board afterwards; the script's typed-in text is an
argument that no shell ever reads. A missing EXTERNAL.VEL stops the start
with exit code 1."""

import os
import re
import board
import harness

DOOR = """#!/bin/sh
env > env.txt
printf 'Door here. Your name?\\r\\n'
read name
printf '%s\\n' "$name" > answer.txt
printf 'Thanks, %s\\r\\n' "$name"
"""


class DoorCall(board.BoardTest):
    def board_env(self):
        return {"QVEL_TEST_SECRET": "hunter2", "LC_TIME": "C"}

    def prepare(self):
        conf = self.path("CONFIG.VEL")
        with open(conf) as f:
            text = f.read()
        text = re.sub(r"(?m)^#NEWUSERAPP.*$", '#NEWUSERAPP   "newapp"', text)
        text = re.sub(r"(?m)^#PRIVATE.*$", "#PRIVATE      5", text)
        with open(conf, "w") as f:
            f.write(text)
        door = self.path("apps", "newapp")
        with open(door, "w") as f:
            f.write(DOOR)
        os.chmod(door, 0o755)

    def test_the_caller_talks_to_the_door_and_comes_back(self):
        c = self.dial()
        self.login(c, "zz", "nopass")
        c.expect("Request access")
        c.send("Y")
        c.expect("Door here. Your name?")
        c.send("Bob $(touch pwned)\r\n")
        c.expect("Thanks, Bob $(touch pwned)")
        c.expect("your initials")          # back at the board's login
        with open(self.path("apps", "answer.txt")) as f:
            self.assertEqual("Bob $(touch pwned)", f.read().strip("\r\n"))
        self.assertFalse(os.path.exists(self.path("apps", "pwned")))

        # The door's environment is a defined one, not the board's.
        with open(self.path("apps", "env.txt")) as f:
            env = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertNotIn("QVEL_TEST_SECRET", env)
        self.assertNotIn("QVEL_HEADLESS", env)
        self.assertEqual(os.environ["PATH"], env["PATH"])
        self.assertTrue(env["HOME"])
        self.assertEqual("C", env["LC_TIME"])
        # The caller's terminal, not the one the board was started from.
        self.assertIn(env["TERM"], ("ansi", "dumb"))


class MissingExternalFile(harness.ScratchTest):
    demo = True

    def test_the_board_will_not_start_without_it(self):
        os.remove(self.path("EXTERNAL.VEL"))
        env = dict(os.environ, QVEL_HEADLESS="1")
        r = self.run_program("qvel", env=env, timeout=120)
        self.assertExit(r, 1)
        self.assertIn(b"Can't find EXTERNAL.VEL!", r.out)


if __name__ == "__main__":
    harness.main()
