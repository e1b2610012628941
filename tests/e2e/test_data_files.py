"""The five data files as a sysop's bad luck meets them: a first start on a
full disk refuses with the reason and leaves no half-made file, so that the
start after space is freed comes up and takes calls; a first start killed
at any moment never blocks the next one; a data file that is there but
short or not the board's to write is named with the reason and left as it
was; and the files that hold callers' secrets are the board's user's alone
whatever the umask."""

import glob
import os
import shutil
import signal
import subprocess
import time

import board
import harness

DATA_FILES = ["GRP.DAT", "HALL.DAT", "LOG.DAT", "ROOM.DAT", os.path.join("msgs", "MSG.DAT")]
WHOLE = {"GRP.DAT": 7296, "HALL.DAT": 35072, "LOG.DAT": 250 * 1099, "ROOM.DAT": 58500,
         os.path.join("msgs", "MSG.DAT"): 256 * 1024}
TABLES = ["etc.tab", "log.tab", "msg.tab", "room.tab", "cron.tab"]


def board_env():
    return dict(os.environ, QVEL_HEADLESS="1")


def leftovers(home):
    return sorted(glob.glob(os.path.join(home, "*.new")) +
                  glob.glob(os.path.join(home, "msgs", "*.new")))


def mode_of(path):
    return "%o" % (os.stat(path).st_mode & 0o777)


def mount_tmpfs(test, where, size_kb):
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size_kb, "tmpfs", where],
                       capture_output=True)
    if r.returncode != 0:
        test.skipTest("cannot mount a tmpfs here (needs root): %s" % r.stderr.decode().strip())


class FirstStartOnAFullDisk(board.BoardTest):
    """The installation on a tmpfs with room for the demo but not for its
    data files; the board's start in setUp comes after space is freed."""

    def prepare(self):
        self.old_umask = os.umask(0o022)
        self.addCleanup(os.umask, self.old_umask)
        for name in ["ROOM.DAT", "HALL.DAT"]:   # a first start makes all five
            os.remove(self.path(name))
        copy = self.dir + ".demo"
        shutil.copytree(self.dir, copy)
        self.addCleanup(shutil.rmtree, copy, True)
        mount_tmpfs(self, self.dir, 8192)
        self.addCleanup(subprocess.run, ["umount", "-l", self.dir])
        shutil.copytree(copy, self.dir, dirs_exist_ok=True)
        # Room left for GRP.DAT and HALL.DAT, not for LOG.DAT.
        st = os.statvfs(self.dir)
        used_kb = (st.f_blocks - st.f_bfree) * st.f_frsize // 1024
        subprocess.run(["mount", "-o", "remount,size=%dk" % (used_kb + 160), self.dir], check=True)

        r = self.run_program("qvel", "-v", env=board_env())
        self.full_start = r
        out = r.out.decode("latin-1")
        self.assertExit(r, 7)
        self.assertIn("No space left on device", out)
        self.assertIn("Fatal configuration error. Aborting.", out)
        for name in DATA_FILES:
            self.assertFalse(os.path.exists(self.path(name)), name + " left half-made\n" + out)
        self.assertEqual([], leftovers(self.dir))

        subprocess.run(["mount", "-o", "remount,size=8m", self.dir], check=True)

    def test_the_start_after_space_is_freed_comes_up_and_takes_a_call(self):
        c = self.dial()
        self.register(c, "fd", "full disk", "Disk Full")
        self.hang_up(c)
        for name, size in WHOLE.items():
            self.assertEqual(size, os.path.getsize(self.path(name)), name)
        # Made under umask 022 all the same: the hashes, the mail and the
        # callers' log are the board's user's alone.
        for name in DATA_FILES + ["trap.log"]:
            self.assertEqual("600", mode_of(self.path(name)), name)
        self.assertEqual([], leftovers(self.dir))
        # The account is in LOG.DAT, so the next start finds it.
        self.restart_board()
        c = self.dial()
        self.login(c, "fd", "full disk")
        c.expect("Lobby> ")
        self.hang_up(c)


class QuietDemo(harness.ScratchTest):
    """The demo without its events, which a run of -v would start."""
    demo = True

    def setUp(self):
        super().setUp()
        with open(self.path("CRON.VEL"), "w") as f:
            f.write("; no events\n")


class KilledFirstStart(QuietDemo):
    def first_start_again(self):
        for name in DATA_FILES + TABLES:
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def start(self):
        return subprocess.Popen([harness.program("qvel"), "-v"], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=board_env())

    def test_a_kill_at_any_moment_never_blocks_the_next_start(self):
        # How long a whole first start takes here sets the sweep's steps, so
        # that the kills fall across all of it on a fast machine or a slow.
        self.first_start_again()
        began = time.monotonic()
        self.assertEqual(0, self.start().wait(timeout=60))
        whole = time.monotonic() - began
        kills, half_made = 20, 0
        # Then a kill the moment each file's making is seen begun: those
        # land inside the creation, which is only a few milliseconds long.
        moments = [whole * step / kills for step in range(kills)] + [n + ".new" for n in DATA_FILES]
        for moment in moments:
            self.first_start_again()
            proc = self.start()
            if isinstance(moment, str):
                end = time.monotonic() + 20
                while (not os.path.exists(self.path(moment)) and proc.poll() is None
                       and time.monotonic() < end):
                    pass
                at = "after a kill once %s was there" % moment
            else:
                time.sleep(moment)   # the moment of the kill is what is swept
                at = "after a kill at %.0f of %.0f ms" % (moment * 1000, whole * 1000)
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=20)
            if leftovers(self.dir):
                half_made += 1
            for name in DATA_FILES:
                if os.path.exists(self.path(name)):
                    self.assertEqual(WHOLE[name], os.path.getsize(self.path(name)),
                                     name + " " + at)
            r = self.run_program("qvel", "-v", env=board_env())
            self.assertExit(r, 0)
            self.assertEqual([], leftovers(self.dir), at)
            for name, size in WHOLE.items():
                self.assertEqual(size, os.path.getsize(self.path(name)), name + " " + at)
        # The sweep must have hit the creation itself, or it showed nothing.
        self.assertGreater(half_made, 0, "no kill landed while the files were being made")


class UnusableDataFile(QuietDemo):
    def setUp(self):
        super().setUp()
        self.assertExit(self.run_program("qvel", "-v", env=board_env()), 0)

    def test_a_short_file_is_named_and_kept_with_the_tables_and_without(self):
        with open(self.path("LOG.DAT"), "r+b") as f:
            f.truncate(1000)
        # With the tables of the orderly end: their check finds LOG.DAT short
        # and refuses them, and the configuration names the file.
        r = self.run_program("qvel", "-v", env=board_env())
        self.assertNotEqual(0, r.code, r.transcript())
        self.assertIn(b"LOG.DAT is short: 1000 of 274750 bytes", r.out, r.transcript())
        # Without them, the configuration refuses it the same way.
        r = self.run_program("qvel", "/C", "-v", env=board_env())
        self.assertExit(r, 7)
        self.assertIn(b"LOG.DAT is short: 1000 of 274750 bytes\nFatal configuration error.",
                      r.out)
        self.assertNotIn(b"not found", r.out)
        self.assertEqual(1000, os.path.getsize(self.path("LOG.DAT")))

    def test_a_missing_file_is_made_again_private_over_a_leftover(self):
        old = os.umask(0o022)
        self.addCleanup(os.umask, old)
        msg = os.path.join("msgs", "MSG.DAT")
        os.remove(self.path(msg))
        with open(self.path(msg + ".new"), "wb") as f:   # what a killed start left
            f.write(b"\xAA" * 999)
        r = self.run_program("qvel", "/C", "-v", env=board_env())
        self.assertExit(r, 0)
        self.assertIn(b"MSG.DAT not found, creating new file. \n It will be initialized. \n", r.out)
        self.assertEqual("600", mode_of(self.path(msg)))
        with open(self.path(msg), "rb") as f:
            data = f.read()
        self.assertEqual(256 * 1024, len(data))
        self.assertEqual(bytes.fromhex("FF0300310" "04D00") + bytes(121), data[:128])
        self.assertNotIn(b"\xAA", data)
        self.assertEqual([], leftovers(self.dir))
        # A leftover beside a file that is there goes at the next start.
        with open(self.path("GRP.DAT.new"), "wb") as f:
            f.write(b"junk")
        self.assertExit(self.run_program("qvel", "/C", "-v", env=board_env()), 0)
        self.assertEqual([], leftovers(self.dir))

    def test_a_file_the_board_may_not_write_is_reported_as_such(self):
        preexec = None
        if os.getuid() == 0:
            # root may write anything: the board runs as nobody over files
            # that are nobody's, all but LOG.DAT.
            for d, dirs, files in os.walk(self.dir):
                for n in dirs + files:
                    os.chown(os.path.join(d, n), 65534, 65534)
            os.chown(self.dir, 65534, 65534)
            os.chown(self.path("LOG.DAT"), 0, 0)
            os.chmod(self.path("LOG.DAT"), 0o644)

            def preexec():
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        else:
            os.chmod(self.path("LOG.DAT"), 0o444)
        with open(self.path("LOG.DAT"), "rb") as f:
            before = f.read()
        full = [harness.program("qvel"), "/C", "-v"]
        proc = subprocess.run(full, cwd=self.dir, capture_output=True, env=board_env(),
                              preexec_fn=preexec, timeout=60)
        r = harness.Result(full, proc)
        self.assertExit(r, 7)
        self.assertIn(b"LOG.DAT: Permission denied\nFatal configuration error.", r.out,
                      r.transcript())
        self.assertNotIn(b"not found", r.out)
        with open(self.path("LOG.DAT"), "rb") as f:
            self.assertEqual(before, f.read())


if __name__ == "__main__":
    harness.main()
