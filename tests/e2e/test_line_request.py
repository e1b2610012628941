"""The sysop asks for the line with F3 at the board's own terminal (the
console tests' pseudo-terminal and screen mirror): once the call on the line
has ended the line is made busy, off hook or with DTR down as #OFFHOOK says,
and the console rings " * System Available * ". Callers who dial meanwhile
hear BUSY and change nothing: the bells go on at their pace. The sysop's key
ends the ringing and the line stays busy for him, however many callers try."""

import board
import harness
from caller import Caller
from test_console import ConsoleTerminal

F3 = b"\x1bOR"
BELL = b"\x07"


class LineRequest(ConsoleTerminal, board.BoardTest):
    def prepare(self):
        if "dtr" in self._testMethodName:
            self.set_config("#OFFHOOK", "0")

    def bells(self):
        return self.terminal_out.count(BELL)

    def busy_call(self):
        """A call that the modem turns away: BUSY, and the line closed."""
        c = Caller("127.0.0.1", self.port, timeout=10)
        self.addCleanup(c.close)
        c.expect_close(timeout=10)
        self.assertIn(b"BUSY", c.data, c.transcript())
        self.assertNotIn(b"initials", c.data, c.transcript())

    def request_holds(self):
        c = self.dial()
        self.register(c, "al", "alice-pw-1", "Alice")
        self.type_keys([F3])
        self.wait_screen(lambda s: "Req" in self.status_row(), "the request on the status line")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        self.wait_screen(lambda s: "* System Available *" in s, "the alert")

        # Callers during the alert: BUSY each, and the bells keep their
        # pace (120 of them, 800 ms apart, would take minutes).
        for _ in range(4):
            self.busy_call()
            rang = self.bells()
            self.wait_screen(lambda s: self.bells() > rang, "the next bell")
        self.assertLess(self.bells(), 30, "the alert ran through its bells")

        # The sysop's key ends the alert and goes on to the room prompt,
        # where it is no command; the line stays his.
        self.type_keys(b"9")
        self.wait_screen(lambda s: "for menu" in s, "the key at the room prompt")
        rang = self.bells()
        for _ in range(3):
            self.busy_call()
        self.assertEqual(rang, self.bells(), "the alert went on after the key")
        self.assertNotIn("Req", self.status_row())

    def test_off_hook(self):
        self.request_holds()

    def test_dtr_down(self):
        self.request_holds()


if __name__ == "__main__":
    harness.main()
