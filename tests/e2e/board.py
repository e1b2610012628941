"""The board as a caller meets it: a scratch copy of the demo installation
whose modem is a TCP port, the board started once per test, and the steps
of a call (dialling once the line is free, the login prompts)."""

import os
import signal
import socket
import subprocess
import time

import harness
from caller import Caller


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class BoardTest(harness.ScratchTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.prepare()
        self.port = free_port()
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)
        out = open(self.path("console.out"), "wb")
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                      stderr=subprocess.STDOUT, env=env)
        out.close()
        self.addCleanup(self.stop_board)

    def prepare(self):
        """Changes to the scratch installation before the board starts."""

    def stop_board(self):
        if self.board.poll() is None:
            self.board.send_signal(signal.SIGTERM)
            try:
                self.board.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.board.kill()
                self.board.wait()

    def console(self):
        with open(self.path("console.out"), "rb") as f:
            return f.read().decode("latin-1")

    def dial(self):
        """Calls once the board has greeted its console; a modem that is
        still busy (set up, or hanging up the last call) is called again."""
        end = time.monotonic() + 60
        while " messages " not in self.console():
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the board never came up\n" + self.console())
            time.sleep(0.2)
        while True:
            try:
                c = Caller("127.0.0.1", self.port, timeout=30)
                settle = time.monotonic() + 1.5
                while not c.closed and time.monotonic() < settle:
                    c.poll(0.2)
                if not c.closed:
                    break
                c.close()
            except OSError:
                pass
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the modem never answered\n" + self.console())
            time.sleep(0.5)
        self.addCleanup(c.close)
        return c

    def wait_line_free(self, losses):
        """A caller redials only after the board has seen the last call end
        (its carrier-loss line in the trap file): a modem of the time took
        a ring cycle to answer, the built-in one answers at once."""
        end = time.monotonic() + 30
        while True:
            with open(self.path("trap.log"), "rb") as f:
                if f.read().count(b"Carrier-Loss") >= losses:
                    return
            if time.monotonic() > end:
                self.fail("the board never saw the call end\n" + self.console())
            time.sleep(0.2)

    def login(self, c, initials, password):
        c.expect("your initials")
        c.send(initials + "\r")
        c.expect("password")
        c.send(password + "\r")
