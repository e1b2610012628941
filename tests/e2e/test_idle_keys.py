"""Keys that change nothing are no activity: a caller at the login prompt
who sends a backspace on the empty field or a telnet NOP every 20 seconds
is hung up at #UNLOGTIMEOUT (it used to keep the only line for as long as
he kept it up), and the next caller is served as ever. (That keys which
do something still count is shown by the input layer's unit tests, on a
clock that need not wait for minutes.)"""

import time

import board
import harness

IAC, NOP = 255, 241
# The seconds between two keys, as the caller who held the line pressed them.
EVERY = 20


class IdleKeys(board.BoardTest):
    def prepare(self):
        self.set_config("#UNLOGTIMEOUT", "1")
        # Only the time-out is looked at here.
        with open(self.path("CONFIG.VEL"), "a") as f:
            f.write("#UNLOGLIMIT 0\n")

    def press_every(self, c, keys, seconds):
        """Sends the keys one after the other, one every `seconds`, while the
        line stays up; returns the seconds from the first wait to the
        close, or None when all were sent and the line is still up."""
        start = time.monotonic()
        for key in keys:
            due = time.monotonic() + seconds
            while not c.closed and time.monotonic() < due:
                c.poll(0.2)
            if c.closed:
                return time.monotonic() - start
            if key == "NOP":
                c.log.append(">> IAC NOP")
                c.sock.sendall(bytes([IAC, NOP]))
            else:
                c.send(key)
        return None

    def test_a_caller_whose_keys_change_nothing_is_hung_up_at_the_time_out(self):
        c = self.dial()
        c.expect("your initials")
        # A backspace on the empty field, a NOP, a backspace ... Each came
        # before the warning 30 seconds ahead of the time-out, and each
        # used to restart it.
        took = self.press_every(c, ["\b", "NOP", "\b", "NOP", "\x7f", "NOP"], EVERY)
        self.assertIsNotNone(took, "still on line after %d s\n%s" % (6 * EVERY, c.transcript()))
        self.assertGreaterEqual(took, 55, c.transcript())
        self.assertLess(took, 75, c.transcript())
        self.assertIn(b"Still there?", c.data)            # the sleepy blurb
        self.assertIn(b"idle too long", c.data)           # the sleep blurb
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)

        # The next caller is served as ever.
        c = self.dial()
        self.register(c, "ty", "keys1", "Typist")
        self.hang_up(c)


if __name__ == "__main__":
    harness.main()
