"""A soak of many calls against one running board: callers log in, read, enter
messages, go to other rooms and list the Files room; others hang up at a
random point, flood the line with random bytes or telnet IAC garbage, or
type lines far longer than any prompt takes. The board must never end and
must answer every next caller. Its open descriptors (/proc/PID/fd) and its
resident memory (VmRSS) are sampled every 50 calls once the calls have
warmed it up, and must stay within a small slack of the first sample.

QVEL_SOAK_CALLS sets the number of calls: 20 by default (about a minute; a
call that ends by a lost carrier takes a few seconds of the board's own
carrier watch), QVEL_SOAK_CALLS=1000 for the full soak. QVEL_SOAK_SEED
repeats a run. No trap-file line may be stamped earlier than the one
before it. Under the sanitizer build the default is 6 calls and the memory
figure is not judged: the sanitizer's quarantine holds freed blocks back on
purpose, so its resident size grows with any allocation at all."""

import os
import random
import re
import sys
import time

import board
import harness
from caller import Caller, CallerError
from test_crash import sanitized

IAC = 255
SAMPLE_EVERY = 50
# A call that ended is released a moment later (the carrier loss is seen
# and the modem hangs up): one socket may still be open at a sample, and
# the child of a door or transfer may hold a pty for the time of its run.
FD_SLACK = 2
# glibc keeps freed blocks in its arenas and trims them lazily, and a long
# message or listing raises that high-water mark once: 2 MiB covers it. A
# leak of even a few hundred bytes per call exceeds it within a full soak.
RSS_SLACK_KB = 2048


class Soak(board.BoardTest):
    def connect(self):
        try:
            return self.answered_call()
        except board.BoardEnded as e:
            self.fail("%s before call %d (seed %d)\n%s" % (e, self.calls, self.seed,
                                                         self.console()[-3000:]))

    def login_user(self, c, rng):
        initials, password, name = rng.choice(self.users)
        self.login(c, initials, password)
        c.expect("Lobby> ")

    def hang_up_or_drop(self, c, rng):
        if rng.random() < 0.5:
            c.send("T")
            c.expect("Confirm")
            c.send("Y")
            c.expect_close(timeout=30)

    # -- the kinds of call -------------------------------------------------------
    def reader(self, c, rng):
        self.login_user(c, rng)
        c.send("N")
        c.expect("Read N")
        # The room prompt itself: a full screen's prompt ends in "> " too.
        c.expect("Lobby> ", timeout=60)
        c.send(".G")
        c.expect("Goto")
        room = rng.choice(["Chatter", "Lobby", "Nowhere"])
        c.send(room + "\r")
        c.expect(("Lobby" if room == "Nowhere" else room) + "> ")
        self.hang_up_or_drop(c, rng)

    def poster(self, c, rng):
        self.login_user(c, rng)
        c.send("E")
        c.expect("Use an empty line to end.")
        c.send("Soak message %d of seed %d\r" % (self.calls, self.seed) +
               "x" * rng.randint(0, 300) + "\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Lobby> ")
        self.hang_up_or_drop(c, rng)

    def files(self, c, rng):
        self.login_user(c, rng)
        c.send(".GFiles\r")
        c.expect("Files] ")
        c.send(".RD")
        c.expect("Directory: ")
        c.send(rng.choice(["\r", "*.TXT\r"]))
        c.expect("rules.txt", timeout=60)
        c.expect("Files] ", timeout=60)
        self.hang_up_or_drop(c, rng)

    def drop(self, c, rng):
        """Hangs up without a word at a random point of a call."""
        initials, password, _ = rng.choice(self.users)
        steps = [lambda: c.expect("your initials"),
                 lambda: c.send(initials + "\r"),
                 lambda: c.expect("password"),
                 lambda: c.send(password + "\r"),
                 lambda: c.expect("Lobby> "),
                 lambda: c.send("E"),
                 lambda: c.expect("Use an empty line to end."),
                 lambda: c.send("half a line")]
        for step in steps[:rng.randint(0, len(steps))]:
            step()

    def flood_binary(self, c, rng):
        c.expect("your initials")
        c.send(bytes(rng.getrandbits(8) for _ in range(rng.randint(1000, 20000))))
        c.poll(0.2)

    def flood_iac(self, c, rng):
        """Telnet commands in every state of the receiver: options the modem
        never offered, verbs without options, subnegotiations without end."""
        out = bytearray()
        for _ in range(rng.randint(200, 2000)):
            kind = rng.random()
            if kind < 0.4:
                out += bytes([IAC, rng.randint(251, 254), rng.getrandbits(8)])
            elif kind < 0.6:
                out += bytes([IAC, 250, rng.getrandbits(8)]) + bytes(
                    rng.getrandbits(8) for _ in range(rng.randint(0, 600)))
            elif kind < 0.8:
                out += bytes([IAC, rng.randint(236, 255)])
            else:
                out += bytes([IAC])
        c.expect("your initials")
        # Raw on the socket: the caller's send() would double every IAC.
        c.sock.sendall(bytes(out))
        c.poll(0.2)

    def long_lines(self, c, rng):
        c.expect("your initials")
        c.send("i" * rng.randint(64, 3000) + "\r")
        try:
            c.expect("password")
        except CallerError:
            # A prompt overflowed again and again hangs up: as designed.
            if not c.closed:
                raise
            return
        c.send("p" * rng.randint(64, 70) + "\r")
        c.expect("No record: Enter as new user")
        c.send("N")
        self.login_user(c, rng)
        c.send("E")
        c.expect("Use an empty line to end.")
        # One line of up to most of #MAXTEXT, wrapped by the editor.
        c.send("w" * rng.randint(100, 6000) + "\r\r")
        c.expect("Entry command:")
        c.send("A")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Lobby> ")
        self.hang_up_or_drop(c, rng)

    # -- the figures -------------------------------------------------------------
    def figures(self):
        """(descriptors, VmRSS in kB) once the count of descriptors has held
        still for a second: the last call is released by then."""
        pid = self.board.pid
        end = time.monotonic() + 20
        last, since = None, time.monotonic()
        while True:
            fds = len(os.listdir("/proc/%d/fd" % pid))
            if fds != last:
                last, since = fds, time.monotonic()
            elif time.monotonic() - since >= 1.0 or time.monotonic() > end:
                break
            time.sleep(0.1)
        with open("/proc/%d/status" % pid) as f:
            rss = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
        return fds, rss

    def prompt_within(self, seconds, why):
        """The next caller must reach the login prompt within `seconds`."""
        start = time.monotonic()
        c = self.answered_call(timeout=seconds + 30)
        took = time.monotonic() - start
        c.close()
        self.assertLess(took, seconds, "%s: the next caller waited %.0f s" % (why, took))

    def redial_greeted(self, why, within=20):
        """A caller who dials at once reaches the login prompt of a call of
        his own within `within` seconds; returns his call."""
        start = time.monotonic()
        c = self.answered_call(timeout=90)
        took = time.monotonic() - start
        c.expect("your initials")
        c.send("nobody\r")
        c.expect("password")
        self.assertLess(took, within, "%s: the next caller waited %.0f s" % (why, took))
        return c

    def test_caller_who_redials_at_once_is_greeted(self):
        # Before the mend, the redial raised the carrier before the board
        # had seen the last one fall, and his RING and CONNECT were read as
        # the keys of the caller before.
        self.calls, self.seed = 0, 0
        c = self.answered_call()
        self.register(c, "ra", "redial1", "Redialer")
        c.close()
        self.prompt_within(20, "dropped call")
        c = self.answered_call()
        self.login(c, "ra", "redial1")
        c.expect("Lobby> ")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        c.close()
        self.prompt_within(20, "terminated call")

    def test_caller_the_board_refuses_who_redials_at_once_is_greeted(self):
        # The board itself hangs up on an unverified user and readies the
        # modem again; his redial lands inside the carrier watch that
        # follows, and must still be a new call, not the old one.
        self.calls, self.seed = 0, 0
        c = self.answered_call()
        self.register(c, "uv", "unver1", "Unverified")
        self.hang_up_or_drop(c, random.Random(0))
        c.close()
        self.stop_board()
        self.change_user_flags("Unverified", {board.UNVERIFIED: True})
        self.start_board()
        for attempt in range(3):
            c = self.answered_call()
            self.login(c, "uv", "unver1")
            c.expect_close(timeout=30)
            c.close()
            self.redial_greeted("attempt %d" % attempt).close()
        with open(self.path("trap.log"), "rb") as f:
            self.assertEqual(3, f.read().count(b"Login Unverified"))

    def test_flood_then_hang_up_leaves_the_line_for_the_next_caller(self):
        # Before the mend, the flood overflowed the initials prompt, which
        # hung up; the board went on reading the rest into the prompt, the
        # next caller's RING and CONNECT with it, and hung him up in turn.
        # What the lost caller left unread was then read as result lines,
        # each over-long one a modem reset of its own.
        self.calls, self.seed = 0, 0
        c = self.answered_call()
        c.expect("your initials")
        rng = random.Random(1)
        c.send(bytes(rng.getrandbits(8) for _ in range(8000)))
        c.poll(0.2)
        c.close()
        self.prompt_within(60, "flood")

    def test_flood_hung_up_by_the_board_never_reaches_the_next_caller(self):
        # Before the mend, the bytes the port's ring held when the board
        # dropped DTR survived the hang-up. Read as a result line, 40 of them
        # re-initialised the modem just as it answered the redialing
        # caller; that took his carrier for the lost call, hung him up,
        # and his next try landed in a session that read the flood and his
        # RING and CONNECT as Lobby commands.
        self.calls, self.seed = 0, 0
        for attempt in range(2):
            c = self.answered_call()
            c.expect("your initials")
            try:
                for _ in range(40):
                    c.send("x" * 200)
                    c.poll(0.05)
                c.expect_close(timeout=30)
            except (CallerError, OSError):
                pass   # the board hung up while we were still sending
            c.close()
            c = self.redial_greeted("attempt %d" % attempt)
            self.assertNotIn(b"Lobby>", c.data, "attempt %d\n%s" % (attempt, c.transcript()))
            c.close()

    def test_many_calls_against_one_board(self):
        calls = int(os.environ.get("QVEL_SOAK_CALLS", "6" if sanitized() else "20"))
        self.calls = 0
        self.seed = int(os.environ.get("QVEL_SOAK_SEED", str(random.randrange(1, 10 ** 6))))
        print("soak: seed %d, %d calls" % (self.seed, calls), file=sys.stderr, flush=True)
        rng = random.Random(self.seed)
        judge_memory = not sanitized()

        self.calls = 0
        self.users = [("s%d" % k, "soakpw%d" % k, "Soaker %d" % k) for k in range(3)]
        for user in self.users:
            c = self.connect()
            self.register(c, *user)
            self.hang_up_or_drop(c, rng)
            c.close()

        kinds = [(self.reader, 3), (self.poster, 3), (self.files, 2), (self.drop, 3),
                 (self.flood_binary, 1), (self.flood_iac, 1), (self.long_lines, 1)]
        pool = [k for k, weight in kinds for _ in range(weight)]
        warm_up = min(SAMPLE_EVERY, max(1, calls // 4))
        baseline, samples = None, []
        for self.calls in range(1, calls + 1):
            kind = rng.choice(pool)
            if os.environ.get("QVEL_SOAK_TRACE"):
                print("call %d: %s" % (self.calls, kind.__name__), file=sys.stderr, flush=True)
            c = self.connect()
            try:
                kind(c, rng)
            except (CallerError, OSError) as e:
                # The board may hang up on a flood while it is still being
                # sent (a reset connection, a prompt never seen); it must
                # still be there and answer the next caller. Any other
                # caller sees every prompt up to his own hang-up.
                self.assertIsNone(self.board.poll(), "call %d (%s, seed %d) ended the board\n%s"
                                  % (self.calls, kind.__name__, self.seed, e))
                if kind not in (self.flood_binary, self.flood_iac):
                    raise
            finally:
                c.close()
            if self.calls == warm_up or self.calls % SAMPLE_EVERY == 0 or self.calls == calls:
                fds, rss = self.figures()
                samples.append((self.calls, fds, rss))
                # A long run that is cut short still tells its figures.
                print("soak: call %d, %d descriptors, VmRSS %d kB" % (self.calls, fds, rss),
                      file=sys.stderr, flush=True)
                if baseline is None:
                    baseline = (fds, rss)
                self.assertLessEqual(fds, baseline[0] + FD_SLACK, "descriptors: %r" % samples)
                if judge_memory:
                    self.assertLessEqual(rss, baseline[1] + RSS_SLACK_KB, "VmRSS kB: %r" % samples)

        c = self.connect()
        c.expect("your initials")
        print("soak: seed %d; (call, descriptors, VmRSS kB): %r" % (self.seed, samples),
              file=sys.stderr, flush=True)
        # Every call left its lines in the trap file: none is stamped
        # earlier than the line before it.
        with open(self.path("trap.log"), "rb") as f:
            trap = f.read().decode("latin-1")
        self.assertIsNone(board.trap_step_back(trap), "seed %d" % self.seed)


class TimedOutCall(board.BoardTest):
    def prepare(self):
        self.set_config("#TIMEOUT", "1")

    def test_redial_after_a_time_out_is_a_call_of_its_own(self):
        # The board hangs up on a user who has typed nothing for #TIMEOUT
        # minutes. Before the mend, a redial that the modem answered at
        # once went on in his session, logged in as him, until the board
        # noticed nothing; now his call ends first and the redial is
        # greeted as a new caller.
        c = self.answered_call()
        self.register(c, "to", "timeout1", "Timed Out")
        c.expect_close(timeout=150)
        c.close()
        start = time.monotonic()
        c = self.answered_call(timeout=90)
        took = time.monotonic() - start
        c.expect("your initials")
        self.assertLess(took, 20, "the redial waited %.0f s" % took)
        with open(self.path("trap.log"), "rb") as f:
            trap = f.read().decode("latin-1")
        logout = trap.find("Logout Timed Out")
        self.assertGreater(logout, 0, trap)
        self.assertIn("Carrier-Detect", trap[logout:], trap)


if __name__ == "__main__":
    harness.main()
