"""Calls to the real board over its built-in TCP modem, in a scratch copy of
the demo installation: a new caller is greeted, registers through the
options screen (a one-character password and the name SYSOP are refused),
logs out with T and Confirm and is hung up on; his second call is welcomed
back; and a caller who cannot log in gets four tries before the line drops."""

import re

import board
import harness


class Call(board.BoardTest):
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
