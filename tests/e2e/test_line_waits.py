"""The built-in modem stays looked after while the board waits: a caller who
dials while the board rides out the two seconds after a lost carrier is told
BUSY at once, not when the wait is over, and the next caller after the wait
is greeted as a call of his own. One board through several calls."""

import time

import board
import harness

# How soon the second caller must hear BUSY. The board answers him within
# milliseconds; the fault this guards against made him wait until the end
# of the two-second carrier rule.
BUSY_WITHIN = 0.75


class LineWaits(board.BoardTest):
    def trap(self):
        return harness.read_text(self.path("trap.log"))

    def test_a_caller_who_dials_during_the_carrier_wait_hears_busy_at_once(self):
        ends = ["login prompt", "room prompt", "login prompt"]
        for n, where in enumerate(ends, 1):
            with self.subTest(call=n, dropped_at=where):
                c = self.dial()
                if where == "room prompt":
                    self.register(c, "W%d" % n, "pw%d%d%d%d" % (n, n, n, n), "Waiter %d" % n)
                else:
                    c.expect("your initials")
                c.close()
                dropped = time.monotonic()
                # Two callers redial during the board's two-second wait:
                # one the moment the first hangs up, one well inside it.
                for delay in (0.0, 0.6):
                    time.sleep(max(0.0, dropped + delay - time.monotonic()))
                    got, took = board.turned_away(self.port)
                    self.assertIn(b"BUSY", got, self.trap())
                    self.assertLess(took, BUSY_WITHIN, "BUSY came after %.2f s" % took)
                # The wait was still running: the call's end is not logged yet.
                self.assertEqual(n - 1, self.trap().count("Carrier-Loss"), self.trap())
                self.wait_line_free(n)
        # Only the callers who were answered were calls; the ones told BUSY
        # never reached the board.
        trap = self.trap()
        self.assertEqual(len(ends), trap.count("Carrier-Detect"), trap)
        self.assertEqual(len(ends), trap.count("Carrier-Loss"), trap)
        c = self.dial()
        c.expect("Welcome to")
        c.expect("your initials")


if __name__ == "__main__":
    harness.main()
