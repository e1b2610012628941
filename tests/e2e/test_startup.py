"""The board's start and end as a sysop meets them: the first start in a
fresh copy of the demo installation configures, an orderly end saves the
tables, the next start loads them, and a killed board configures again."""

import os
import re
import signal
import subprocess
import time

import harness

TABLES = ["log.tab", "msg.tab", "room.tab", "cron.tab"]


class Startup(harness.ScratchTest):
    demo = True

    def env(self, **extra):
        # A Tuesday noon: the demo's events include a nightly EXIT 10 at
        # four o'clock, which a run of events at that hour would take.
        env = dict(os.environ, QVEL_HEADLESS="1", QVEL_FAKE_TIME="1108468800", TZ="UTC0")
        env.update(extra)
        return env

    def qvel(self, *args, **kw):
        kw.setdefault("env", self.env())
        return self.run_program("qvel", *args, **kw)

    def start(self, *args):
        """A board left running; its console text collects in a file."""
        out = open(self.path("console.out"), "wb")
        proc = subprocess.Popen([harness.program("qvel")] + list(args), cwd=self.dir,
                                stdout=out, stderr=subprocess.STDOUT, env=self.env())
        out.close()
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def console(self):
        with open(self.path("console.out"), "rb") as f:
            return f.read().decode("latin-1")

    def wait_for(self, text, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.console():
                return
            time.sleep(0.1)
        self.fail("never saw %r in:\n%s" % (text, self.console()))

    def use_home(self, home):
        """Moves #HOMEPATH out of the start directory; CRON.VEL and
        EXTERNAL.VEL live there."""
        os.mkdir(self.path(home))
        for name in ("CRON.VEL", "EXTERNAL.VEL"):
            os.rename(self.path(name), self.path(home, name))
        with open(self.path("CONFIG.VEL"), "rb") as f:
            text = f.read()
        text = re.sub(rb"(?m)^#HOMEPATH\s+\S+", b"#HOMEPATH     " + home.encode(), text)
        with open(self.path("CONFIG.VEL"), "wb") as f:
            f.write(text)

    def test_first_start_configures_and_an_orderly_end_saves_every_table(self):
        self.use_home("home")
        r = self.qvel("-v")
        self.assertExit(r, 0)
        out = r.out.decode("latin-1")
        for text in [" GRP.DAT not found, creating new file. \n It will be initialized. \n",
                     "Configuration Complete\n", " Welcome to Demo Board",
                     " Running Quorvel v41x"]:
            self.assertIn(text, out, r.transcript())
        self.assertTrue(os.path.exists(self.path("etc.tab")))
        self.assertEqual(2019, os.path.getsize(self.path("etc.tab")))
        for t in TABLES:
            self.assertTrue(os.path.exists(self.path("home", t)), t)
            self.assertFalse(os.path.exists(self.path(t)), t)
        sizes = {"GRP.DAT": 7296, "HALL.DAT": 35072, "ROOM.DAT": 58500,
                 "LOG.DAT": 250 * 1099}
        for name, size in sizes.items():
            self.assertEqual(size, os.path.getsize(self.path("home", name)), name)
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            msg = f.read()
        self.assertEqual(256 * 1024, len(msg))
        self.assertEqual(bytes.fromhex("FF03003100 4D00".replace(" ", "")), msg[:7])
        with open(self.path("trap.log"), "rb") as f:  # paths are taken from the start directory
            trap = f.read().decode("latin-1")
        self.assertRegex(trap, r"\d\d\w\w\w\d\d \d\d:\d\d:\d\d:  Quorvel Started\n")
        self.assertIn("Quorvel Terminated", trap)

    def test_next_start_loads_and_deletes_the_tables_and_sigterm_saves_them(self):
        self.assertExit(self.qvel("-v"), 0)
        proc = self.start()
        self.wait_for(" messages ")
        self.assertNotIn("Configuration Complete", self.console())
        for t in TABLES + ["etc.tab"]:
            self.assertFalse(os.path.exists(self.path(t)), t + " left while running")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(0, proc.wait(timeout=20), self.console())
        for t in TABLES + ["etc.tab"]:
            self.assertTrue(os.path.exists(self.path(t)), t)
        with open(self.path("trap.log"), "rb") as f:
            trap = f.read().decode("latin-1")
        # The shutdown's own line is the last one: the second start's.
        self.assertEqual(2, trap.count("Quorvel Terminated"), trap)
        self.assertRegex(trap, r"(?s)Quorvel Started\n.*Quorvel Terminated\n$")

    def test_a_killed_board_configures_at_the_next_start_and_c_forces_it(self):
        self.assertExit(self.qvel("-v"), 0)
        proc = self.start()
        self.wait_for(" messages ")
        proc.kill()
        proc.wait(timeout=20)
        r = self.qvel("-v")
        self.assertExit(r, 0)
        self.assertIn(b"Configuration Complete", r.out)
        self.assertNotIn(b"not found, creating", r.out)  # the data files stayed
        r = self.qvel("-v")
        self.assertNotIn(b"Configuration Complete", r.out)
        r = self.qvel("/C", "-v")
        self.assertIn(b"Configuration Complete", r.out, r.transcript())

    def test_refusals_before_anything_is_opened(self):
        r = self.qvel("-q")
        self.assertExit(r, 1)
        self.assertIn(b"\nUnknown commandline switch '-q'.\n", r.out)
        self.assertIn(b"Valid DOS command line switches:\n", r.out)
        r = self.qvel("-v", env=self.env(QVEL_FAKE_TIME="0"))
        self.assertExit(r, 1)
        self.assertEqual(b"\n\nPlease set your time and date!\n", r.out)
        self.assertFalse(os.path.exists(self.path("GRP.DAT")))

    def test_configuration_file_errors(self):
        with open(self.path("CONFIG.VEL"), "rb") as f:
            text = f.read()
        with open(self.path("CONFIG.VEL"), "wb") as f:
            f.write(re.sub(rb"(?m)^#ALLDONE.*$", b"", text))
        r = self.qvel("-v")
        self.assertExit(r, 7)
        self.assertIn(b"can not find", r.out.lower())
        os.remove(self.path("CONFIG.VEL"))
        self.assertExit(self.qvel("-v"), 3)


if __name__ == "__main__":
    harness.main()
