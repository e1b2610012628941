"""The time before a login has a limit of its own (#UNLOGLIMIT seconds),
however busy the caller is: one who keeps typing at the login prompt is
warned, then hung up; a user who logs in stays on past it, and once he
logs out staying on line the limit counts again from his logout. One board
through the calls."""

import time

import board
import harness

LIMIT = 20


class UnloggedLimit(board.BoardTest):
    def prepare(self):
        with open(self.path("CONFIG.VEL"), "a") as f:
            f.write("#UNLOGLIMIT %d\n" % LIMIT)

    def trap(self):
        return harness.read_text(self.path("trap.log"))

    def type_until_closed(self, c, most):
        """Types a character every second until the line closes; the
        seconds that took."""
        start = time.monotonic()
        n = 0
        while not c.closed and time.monotonic() - start < most:
            c.send("abcdefghij"[n % 10])
            n += 1
            due = time.monotonic() + 1
            while not c.closed and time.monotonic() < due:
                c.poll(0.1)
        self.assertTrue(c.closed, "still on line after %d s\n%s" % (most, c.transcript()))
        return time.monotonic() - start

    def test_a_caller_who_does_not_log_in_is_hung_up_at_the_limit(self):
        c = self.dial()
        c.expect("your initials")
        took = self.type_until_closed(c, LIMIT + 20)
        self.assertGreaterEqual(took, LIMIT - 5, c.transcript())
        self.assertIn(b"Please log in within", c.data)
        self.assertIn(b"Time for a login is up", c.data)
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)
        self.assertIn("No login in %d seconds: hung up" % LIMIT, self.trap())

        # A user who logs in is not limited: he is still there well past
        # the limit, and his commands work.
        c = self.dial()
        connected = time.monotonic()
        self.register(c, "lo", "limit1", "Lodger")
        while time.monotonic() - connected < LIMIT + 5:
            c.poll(0.5)
        self.assertFalse(c.closed, c.transcript())
        c.send("K")
        c.expect("Lobby")
        c.expect("> ")
        # Logged out but on line, he is a caller without a login again.
        c.send(".TS")
        c.expect("logged out")
        out = time.monotonic()
        c.expect_close(timeout=LIMIT + 15)
        self.assertGreaterEqual(time.monotonic() - out, LIMIT - 5, c.transcript())
        self.assertIn(b"Time for a login is up", c.data)
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)

        # The next caller has his own time, and logs in within it.
        c = self.dial()
        self.login(c, "lo", "limit1")
        c.expect("Lobby> ")
        self.hang_up(c)


if __name__ == "__main__":
    harness.main()
