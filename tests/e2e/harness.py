"""Shared pieces of the end-to-end tests: the built programs, a scratch
installation made from demo/, and a runner that keeps the transcript so that a
failing assertion shows what the program printed."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

# Absolute, since the programs run in scratch directories of their own.
BIN = os.path.abspath(os.environ.get("QVEL_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
SOURCE = os.path.abspath(os.environ.get("QVEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")))


def program(name):
    for where in ("", "tools", "tests"):
        path = os.path.join(BIN, where, name)
        if os.path.exists(path):
            return path
    return os.path.join(BIN, name)


def read_text(path):
    """A file the programs write (a trap file, a console mirror) as text;
    empty while it does not exist yet."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def stop_process(proc):
    """An orderly stop (SIGTERM, the board saves its tables), killed when
    it does not end within 20 s."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Result:
    def __init__(self, args, proc):
        self.args = args
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def transcript(self):
        return "command: %r\nexit: %d\n--- stdout\n%s\n--- stderr\n%s" % (
            self.args, self.code, self.out.decode("latin-1"), self.err.decode("latin-1"))


def run(name, args, cwd, stdin=b"", timeout=60, env=None):
    full = [program(name)] + list(args)
    proc = subprocess.run(full, cwd=cwd, input=stdin, capture_output=True,
                          timeout=timeout, env=env)
    return Result(full, proc)


class ScratchTest(unittest.TestCase):
    """A test with a fresh scratch directory; demo=True copies demo/ into it."""

    demo = False

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qvel-e2e-")
        if self.demo:
            shutil.rmtree(self.dir)
            shutil.copytree(os.path.join(SOURCE, "demo"), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run_program(self, name, *args, **kw):
        return run(name, args, self.dir, **kw)

    def assertExit(self, result, code):
        self.assertEqual(code, result.code, result.transcript())


def main():
    unittest.main(verbosity=2, argv=[sys.argv[0]])
