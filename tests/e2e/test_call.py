"""Calls to the real board over its built-in TCP modem, in a scratch copy of
the demo installation: a new caller is greeted, registers through the
options screen (a one-character password and the name SYSOP are refused),
logs out with T and Confirm and is hung up on; his second call is welcomed
back; and a caller who cannot log in gets four tries before the line drops."""

import os
import re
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


class Call(harness.ScratchTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.port = free_port()
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)
        out = open(self.path("console.out"), "wb")
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                      stderr=subprocess.STDOUT, env=env)
        out.close()
        self.addCleanup(self.stop_board)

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

    def test_new_user_registers_logs_out_and_is_welcomed_back(self):
        c = self.dial()
        c.expect("Howdy, and thanks for dialing in!")      # the hello blurb
        c.expect("Welcome to Demo Board, Localhost")
        c.expect("Running Quorvel v41x")
        self.assertNotIn(b"H for Help", c.data)            # #FORCELOGIN is on
        self.login(c, "ab", "x")
        c.expect("No record: Enter as new user")
        c.send("Y")
        c.expect("Is this OK")
        c.send("Y")
        c.expect("your 'nym")
        c.send("SYSOP\r")
        c.expect("We already have a SYSOP, try again")
        c.expect("your 'nym")
        c.send("Alice\r")
        c.expect("Poor password")
        self.login(c, "ab", "secret1")
        c.expect("OK? (Y/N/A)")
        c.send("Y")
        c.expect("Lobby>")
        c.send("T")
        c.expect("Quit-also")
        c.expect("Confirm")
        c.send("N")
        c.expect("Lobby>")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Alice logged out")
        c.expect_close(timeout=30)
        with open(self.path("LOG.DAT"), "rb") as f:
            log = f.read()
        self.assertIn(b"Alice\0", log)
        self.assertNotIn(b"secret1", log)

        self.wait_line_free(1)
        c = self.dial()
        self.login(c, "AB", "secret1")
        c.expect("Welcome back, Alice!")
        c.expect("Lobby>")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        self.stop_board()   # the line drops before the logout is written
        with open(self.path("trap.log"), "rb") as f:
            trap = f.read().decode("latin-1")
        self.assertIn("New user Alice", trap)
        self.assertEqual(1, len(re.findall(r"Login Alice", trap)), trap)
        self.assertEqual(2, trap.count("Logout Alice"), trap)

    def test_a_caller_who_cannot_log_in_gets_four_tries(self):
        c = self.dial()
        for _ in range(4):
            self.login(c, "zz", "qq")
            c.expect("No record: Enter as new user")
            c.send("N")
        c.expect_close(timeout=30)
        self.assertEqual(4, c.data.count(b"your initials"), c.transcript())


if __name__ == "__main__":
    harness.main()
