"""The installed board as a sysop meets it: `cmake --install` lays out the
programs, the demo installation, the docs and the service unit; the unit
passes systemd's own check; and the steps of the guide's install page, run
as they are written (with the prefix, the installation directory and the
port moved into a scratch directory), give a board that answers a telnet
caller and ends in order on SIGTERM."""

import filecmp
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import time

import board
import harness
from caller import Caller

PROGRAMS = ["qvel", "grpconv", "descimport", "infodump", "datefmt"]
GUIDE = os.path.join(harness.SOURCE, "docs", "install.md")


def install(*args, env=None):
    r = subprocess.run(["cmake", "--install", harness.BIN] + list(args), capture_output=True,
                       env=env, timeout=120)
    return r


def unit_settings(path):
    settings = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, _, value = line.strip().partition("=")
                settings[key] = value
    return settings


class Install(harness.ScratchTest):
    def assertInstalled(self, r):
        self.assertEqual(0, r.returncode, (r.stdout + r.stderr).decode("latin-1"))

    def test_a_package_layout_under_destdir_names_the_prefix_not_the_staging_tree(self):
        stage = self.path("stage")
        self.assertInstalled(install("--prefix", "/usr", env=dict(os.environ, DESTDIR=stage)))
        root = os.path.join(stage, "usr")
        self.assertEqual(sorted(PROGRAMS), sorted(os.listdir(os.path.join(root, "bin"))))
        for p in PROGRAMS:
            self.assertTrue(os.access(os.path.join(root, "bin", p), os.X_OK), p)

        # The demo arrives whole: the same files and bytes, the door
        # scripts executable, node2's links to them still links that
        # resolve inside the copy; only the placeholders of empty
        # directories stay behind.
        src, dst = os.path.join(harness.SOURCE, "demo"), os.path.join(root, "share/qvel/demo")
        for dirpath, dirs, files in os.walk(src):
            rel = os.path.relpath(dirpath, src)
            self.assertTrue(os.path.isdir(os.path.join(dst, rel)), rel)
            for name in files:
                s, d = os.path.join(dirpath, name), os.path.join(dst, rel, name)
                if name == ".keep":
                    self.assertFalse(os.path.lexists(d), d)
                elif os.path.islink(s):
                    self.assertEqual(os.readlink(s), os.readlink(d), d)
                    self.assertTrue(os.path.isfile(d), d + " dangles")
                else:
                    self.assertTrue(filecmp.cmp(s, d, shallow=False), d)
                    self.assertEqual(os.stat(s).st_mode & stat.S_IXUSR,
                                     os.stat(d).st_mode & stat.S_IXUSR, d)

        doc = os.path.join(root, "share/doc/qvel")
        for name in os.listdir(os.path.join(harness.SOURCE, "docs")):
            if name.endswith(".md"):
                self.assertTrue(os.path.isfile(os.path.join(doc, name)), name)
        for unit in [os.path.join(doc, "qvel.service"),
                     os.path.join(root, "lib/systemd/system/qvel.service")]:
            s = unit_settings(unit)
            self.assertEqual("/usr/bin/qvel", s["ExecStart"], unit)
            self.assertEqual("file:/usr/share/doc/qvel/guide.md", s["Documentation"], unit)

    def test_the_installed_unit_passes_systemds_check_and_runs_unprivileged_and_headless(self):
        prefix = self.path("prefix")
        self.assertInstalled(install("--prefix", prefix))
        unit = os.path.join(prefix, "lib/systemd/system/qvel.service")
        s = unit_settings(unit)
        self.assertEqual(os.path.join(prefix, "bin/qvel"), s["ExecStart"])
        self.assertNotIn(s.get("User", "root"), ("root", "0"))
        self.assertEqual("QVEL_HEADLESS=1", s["Environment"])
        self.assertEqual("SIGTERM", s["KillSignal"])
        self.assertEqual("on-failure", s["Restart"])
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed")
        r = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, timeout=60)
        if r.returncode != 0 and b"System has not been booted with systemd" in r.stderr:
            self.skipTest("systemd-analyze cannot run here: " + r.stderr.decode())
        # Any line is a complaint: an unknown key, a program that is not
        # there, an unsafe user.
        self.assertEqual((0, b"", b""), (r.returncode, r.stdout, r.stderr))


class GuideInstall(harness.ScratchTest):
    """Runs the commands of the install page's shell blocks one by one."""

    def setUp(self):
        super().setUp()
        self.prefix = self.path("usr", "local")
        self.home = self.path("var", "lib", "qvel")
        self.port = board.free_port()
        self.cwd = self.dir
        self.board = None
        self.addCleanup(self.kill_board)

    def kill_board(self):
        if self.board is not None and self.board.poll() is None:
            self.board.kill()
            self.board.wait()

    def commands(self):
        text = harness_read(GUIDE)
        for block in re.findall(r"(?ms)^```sh\n(.*?)^```", text):
            for line in block.splitlines():
                line = line.split("  #")[0].strip()
                if line:
                    yield line

    def localise(self, line):
        line = line.replace("/usr/local", self.prefix).replace("/var/lib/qvel", self.home)
        words = shlex.split(line)
        if words[:1] == ["sudo"]:
            words = words[1:]
            if words[:1] == ["-u"]:
                words = words[2:]
        if words[:1] == ["env"]:
            words = words[1:]
        return words

    def test_the_install_page_run_as_written_gives_a_board_that_answers_and_stops_in_order(self):
        ran = []
        for line in self.commands():
            words = self.localise(line)
            env = {}
            while words and re.match(r"^[A-Z_]+=", words[0]):
                key, _, value = words.pop(0).partition("=")
                env[key] = value
            verb = words[0]
            ran.append(verb)
            if verb == "apt-get":
                self.check_packages(words)
            elif verb == "cmake" and words[1] == "-S":
                self.assertIn("build", words)      # the build under test is QVEL_BIN
            elif verb == "cmake" and words[1] == "--build":
                self.assertEqual("build", words[2])
            elif verb == "cmake" and words[1] == "--install":
                self.assertEqual("build", words[2])
                r = install("--prefix", self.prefix, *words[3:])
                self.assertEqual(0, r.returncode, r.stderr.decode("latin-1"))
            elif verb in ("useradd", "chown", "systemctl", "journalctl"):
                pass                               # root's business, not a test's
            elif verb in ("mkdir", "cp"):
                r = subprocess.run(words, cwd=self.cwd, capture_output=True)
                self.assertEqual(0, r.returncode, "%s: %s" % (line, r.stderr.decode()))
            elif verb == "cd":
                self.cwd = words[1]
            elif verb == os.path.join(self.prefix, "bin", "qvel"):
                self.start_board(words, env)
            elif verb == "telnet":
                self.assertEqual(["localhost", "2323"], words[1:])
                self.call()
            else:
                self.fail("the install page has a step this test does not know: " + line)
        self.assertEqual(["apt-get", "cmake", "cmake", "cmake", "useradd", "mkdir", "cp",
                          "chown", "cd", os.path.join(self.prefix, "bin", "qvel"), "telnet"],
                         ran)
        self.stop_board()

    def check_packages(self, words):
        """The page's packages hold every build dependency of CI's list;
        the test-only ones may be left out."""
        self.assertEqual(["apt-get", "install"], words[:2])
        with open(os.path.join(harness.SOURCE, ".ci", "run")) as f:
            ci = re.search(r"packages=\((.*?)\)", f.read(), re.S).group(1).split()
        test_only = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "python3", "clang",
                     "libclang-rt-dev", "zip", "python3-pexpect", "openssh-client", "tmux"}
        self.assertEqual([], sorted(set(ci) - test_only - set(words[2:])))

    def start_board(self, words, env):
        self.assertEqual(self.home, self.cwd)
        self.assertEqual({"QVEL_HEADLESS": "1"}, env)
        # The page's port, 2323, may be taken on this machine: the page
        # itself says to choose another in MODEM.VEL then.
        with open(os.path.join(self.home, "MODEM.VEL")) as f:
            text = f.read()
        text, n = re.subn(r"(?m)^#COM1 TCP 127\.0\.0\.1 2323 ",
                          "#COM1 TCP 127.0.0.1 %d " % self.port, text)
        self.assertEqual(1, n, text)
        with open(os.path.join(self.home, "MODEM.VEL"), "w") as f:
            f.write(text)
        self.out = open(self.path("console.out"), "wb")
        self.addCleanup(self.out.close)
        self.board = subprocess.Popen(words, cwd=self.cwd, env=dict(os.environ, **env),
                                      stdout=self.out, stderr=subprocess.STDOUT)

    def console(self):
        with open(self.path("console.out"), "rb") as f:
            return f.read().decode("latin-1")

    def call(self):
        end = time.monotonic() + 60
        while "Configuration Complete" not in self.console() or " messages " not in self.console():
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the installed board never came up\n" + self.console())
            time.sleep(0.2)
        # A modem still setting up turns the first caller away: call again.
        c = board.settled_call(self.port, end, lambda: self.board.poll() is None)
        if c is None:
            self.fail("the installed board never answered\n" + self.console())
        self.addCleanup(c.close)
        c.expect("Welcome to Demo Board")
        c.expect("your initials")

    def stop_board(self):
        self.board.send_signal(signal.SIGTERM)
        self.assertEqual(0, self.board.wait(timeout=30), self.console())
        with open(os.path.join(self.home, "trap.log"), "rb") as f:
            trap = f.read().decode("latin-1")
        self.assertRegex(trap, r"Quorvel Terminated\n$")
        for table in ["etc.tab", "log.tab", "msg.tab", "room.tab", "cron.tab"]:
            self.assertTrue(os.path.exists(os.path.join(self.home, table)), table)


def harness_read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


if __name__ == "__main__":
    harness.main()
