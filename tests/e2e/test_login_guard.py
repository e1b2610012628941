"""Password guessing, as a scripted guesser meets it: every failed login is
in the trap file with the initials and the caller's address (never the
password); each failure on a call is answered later than the one before;
after #LOGINTRIES failures the account refuses even its right password
until #LOGINLOCK seconds have passed, while other accounts log in as ever;
initials that are nobody's lock the whole line the same way, and only for
that long. One board through the calls."""

import re
import time

import board
import harness

TRIES, DELAY, LOCK = 3, 1, 15
LOCKED = b"Too many failed logins"


class LoginGuard(board.BoardTest):
    def prepare(self):
        with open(self.path("CONFIG.VEL"), "a") as f:
            f.write("#LOGINTRIES %d\n#LOGINDELAY %d\n#LOGINLOCK %d\n#UNLOGLIMIT 0\n"
                    % (TRIES, DELAY, LOCK))

    def trap(self):
        return harness.read_text(self.path("trap.log"))

    def try_login(self, c, initials, password):
        """One try at the forced login; the seconds until the board answered
        it, and whether the answer was the lock's. A plain failure is
        answered No to the new-user question."""
        c.expect("your initials")
        c.send(initials + "\r")
        c.expect("password")
        c.send(password + "\r")
        sent = time.monotonic()
        end = sent + 30
        while True:
            rest = c.data[c.mark:]
            if LOCKED in rest:
                c.expect(LOCKED)
                return time.monotonic() - sent, True
            if b"Enter as new user" in rest:
                took = time.monotonic() - sent
                c.expect("Enter as new user")
                c.send("N")
                return took, False
            if c.closed or time.monotonic() > end:
                self.fail("no answer to the try\n" + c.transcript())
            c.poll(0.05)

    def guess(self, initials, passwords):
        """A call of the guesser, four tries as the forced login allows;
        returns the answers and the caller's port, once the board has hung
        up and seen the call end."""
        c = self.dial()
        port = c.sock.getsockname()[1]
        answers = [self.try_login(c, initials, p) for p in passwords]
        c.expect_close(timeout=30)
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)
        return answers, port

    def log_in(self, initials, password):
        c = self.dial()
        self.login(c, initials, password)
        c.expect("Lobby> ")
        self.hang_up(c)

    def test_a_guesser_is_slowed_and_locked_out_for_a_while(self):
        for initials, password, name in (("ab", "alicepw", "Alice"), ("bo", "bobpw", "Bob")):
            c = self.dial()
            self.register(c, initials, password, name)
            self.hang_up(c)

        answers, port = self.guess("ab", ["wrong1", "wrong2", "wrong3", "alicepw"])
        locked_at = time.monotonic()
        took = [t for t, _ in answers]
        self.assertEqual([False, False, True, True], [l for _, l in answers], answers)
        # Each failure on the call waits longer than the one before: none,
        # the delay, twice it, four times it.
        self.assertLess(took[0], DELAY * 0.8, took)
        for n in (1, 2, 3):
            self.assertGreaterEqual(took[n], DELAY * 2 ** (n - 1) - 0.2, took)
        trap = self.trap()
        where = "from 127.0.0.1:%d" % port
        self.assertEqual(3, trap.count("Failed login [ab] " + where), trap)
        self.assertEqual(1, trap.count("Refused login [ab] %s: locked" % where), trap)
        self.assertIn("Logins of Alice locked for %d seconds" % LOCK, trap)
        for password in ("wrong1", "wrong2", "wrong3", "alicepw"):
            self.assertNotIn(password, trap)

        # The lock is Alice's alone.
        self.log_in("bo", "bobpw")
        # Once it has run out, her own password lets her in.
        while time.monotonic() - locked_at < LOCK + 1:
            time.sleep(0.2)
        self.log_in("ab", "alicepw")

        # Initials that are nobody's count against the line, and its lock
        # keeps out every account, Bob's right password too.
        answers, port = self.guess("zz", ["nope1", "nope2", "nope3"] + ["bobpw"])
        locked_at = time.monotonic()
        self.assertEqual([False, False, True, True], [l for _, l in answers], answers)
        trap = self.trap()
        self.assertIn("Logins on the line locked for %d seconds" % LOCK, trap)
        self.assertIn("Refused login [zz] from 127.0.0.1:%d: locked" % port, trap)
        while time.monotonic() - locked_at < LOCK + 1:
            time.sleep(0.2)
        self.log_in("bo", "bobpw")
        self.assertEqual(2, len(re.findall(r"Login Bob\b", self.trap())))


if __name__ == "__main__":
    harness.main()
