"""The board's end as a service manager asks for it (SIGTERM, or SIGHUP when
the sysop's terminal goes) while a caller is in the middle of something that
waits: a door that waits for his input and ignores its hang-up, a download
whose protocol program waits for his side. The child is ended, the caller
logged out with his record saved, the tables written, exit code 0, all
within 10 s; the next start loads those tables. A board with no terminal,
told to log a user in and run its events (-l ... -v), never waits for a
console key that cannot come; one that runs a long shell event ends with it
at SIGTERM."""

import os
import shutil
import signal
import struct
import subprocess
import time
import unittest

import board
import harness

# A door that waits for a line and will not be hung up: only the last
# signal of the hang-up ends it.
WAIT_DOOR = """#!/bin/sh
trap '' HUP TERM
echo $$ > door.pid
printf 'Quiet door. Say something:\\r\\n'
read line
printf 'You said %s\\r\\n' "$line"
"""

TABLES = ("etc.tab", "log.tab", "room.tab", "msg.tab", "cron.tab")
CALL_NUMBER = 194   # LOG.DAT: the call number the logout stores


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class EndWhileBusy(board.BoardTest):
    def prepare(self):
        with open(self.path("EXTERNAL.VEL"), "a") as f:
            f.write('\n#EXTERNAL "Zzz quiet door" 0 "waitdoor.sh"\n')
        door = self.path("apps", "waitdoor.sh")
        with open(door, "w") as f:
            f.write(WAIT_DOOR)
        os.chmod(door, 0o755)

    def call_number(self):
        with open(self.path("LOG.DAT"), "rb") as f:
            data = f.read()
        for at in range(0, len(data) - board.LOG_RECORD + 1, board.LOG_RECORD):
            if data[at:at + 31].split(b"\0")[0] == b"Abe":
                return struct.unpack_from("<I", data, at + CALL_NUMBER)[0]
        self.fail("no record for Abe in LOG.DAT")

    def terminate_board(self, sig=signal.SIGTERM):
        """SIGTERM (or SIGHUP, the sysop's terminal gone); the board must be
        gone with exit code 0 within 10 s, its tables saved and its end in
        the trap file."""
        start = time.monotonic()
        asked = time.time()
        self.board.send_signal(sig)
        try:
            code = self.board.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the board still runs 10 s after %s\n%s" % (sig.name, self.console()[-2000:]))
        took = time.monotonic() - start
        print("ended %.1f s after %s" % (took, sig.name))
        self.assertEqual(0, code, self.console()[-2000:])
        for name in TABLES:
            self.assertTrue(os.path.exists(self.path(name)), name + " not saved")
            self.assertGreaterEqual(os.path.getmtime(self.path(name)), asked - 1, name + " not saved")
        trap = harness.read_text(self.path("trap.log"))
        self.assertTrue(trap.rstrip().endswith("Quorvel Terminated"), trap[-800:])
        return trap

    def in_room(self, before):
        """A call of Abe's, at the Lobby's prompt; the record's call number
        is still that of the call before."""
        c = self.dial()
        self.login(c, "AB", "pw1234")
        c.expect("Lobby> ")
        self.assertEqual(before, self.call_number())
        return c

    def test_sigterm_in_a_door_and_in_a_download(self):
        c = self.dial()
        self.register(c, "AB", "pw1234", "Abe")
        self.hang_up(c)
        self.restart_board()
        first = self.call_number()

        # In the door, which waits for the caller and ignores SIGHUP and
        # SIGTERM: the hang-up ends with SIGKILL.
        c = self.in_room(first)
        c.send("Z")
        c.expect("Say something:")
        with open(self.path("apps", "door.pid")) as f:
            door = int(f.read())
        trap = self.terminate_board()
        self.assertFalse(alive(door), "the door outlived the board")
        self.assertIn("Logout Abe", trap[trap.rindex("Quorvel Started"):])
        self.assertEqual(first + 1, self.call_number(), "the logout did not save the record")
        c.expect_close(timeout=10)

        # The tables saved are loaded by the next start, and the end comes
        # as quickly while the protocol program waits for the caller's side.
        mark = len(self.console())
        self.start_board()
        self.console_mark = mark
        self.assertTrue(self.wait_tables_loaded(), "the saved tables were not loaded")
        if not shutil.which("sz"):
            return
        c = self.in_room(first + 1)
        c.send(".GFiles\r")
        c.expect("Files] ")
        board.start_download(c, "HAIKU.TXT")
        c.expect("B00")               # sz asks for the receiver, who never comes
        trap = self.terminate_board(signal.SIGHUP)
        self.assertIn("Logout Abe", trap[trap.rindex("Quorvel Started"):])
        self.assertEqual(first + 2, self.call_number(), "the logout did not save the record")

        # No terminal: the auto-login's pauses go on by themselves, the
        # events run, the board ends.
        env = dict(os.environ)
        env.pop("QVEL_HEADLESS", None)
        start = time.monotonic()
        r = subprocess.run([harness.program("qvel"), "-l", "AB;pw1234", "-v"], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=env)
        out = r.stdout.decode("latin-1")
        self.assertEqual(0, r.returncode, out[-2000:])
        self.assertIn("Welcome back, Abe!", out)
        self.assertIn("Abe logged out", out)
        self.assertLess(time.monotonic() - start, 30, out[-2000:])
        self.assertEqual(first + 3, self.call_number())

        # A shell event that would run a minute: SIGTERM ends it and the
        # board at once.
        with open(self.path("CRON.VEL"), "w") as f:
            f.write('#DO SHELL_1 "$touch ev.mark; sleep 60"\n#HOURS Any\n#DAYS Any\n')
        with open(self.path("console.out"), "ab") as out:
            self.board = subprocess.Popen([harness.program("qvel"), "-c", "-v"], cwd=self.dir,
                                          stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=subprocess.STDOUT, env=env)
        end = time.monotonic() + 60
        while not os.path.exists(self.path("apps", "ev.mark")):   # events run there
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the event never ran\n" + self.console()[-2000:])
            time.sleep(0.1)
        self.terminate_board()

    def wait_tables_loaded(self):
        """The start took the saved tables (they are deleted once loaded)
        instead of rebuilding them."""
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if " messages " in self.console()[self.console_mark:]:
                return "Configuring" not in self.console()[self.console_mark:]
            time.sleep(0.1)
        self.fail("the board never came up\n" + self.console())


if __name__ == "__main__":
    harness.main()
