"""Many calls in a row against one running board, ending every way a call
ends: Terminate, the carrier dropped at the login prompt, in the editor, at
a page pause, in a door and in a download, the inactivity time-out, a prompt
flooded past its limit, an unverified user refused, four failed logins, and
a network call. After each ending the next caller dials at once and is
either told BUSY or greeted as a call of his own (never answered and then
dropped without a word), and can run a door, download a file by ZMODEM and
take part in a network call as the first caller of the day can.

The board's modem is set up with &D3, so every DTR drop resets it (S0=0):
a call after an ending is answered only when the board sent #MODSETUP again.

Each ending is followed once by a caller who runs a door and a download,
and once by a network call from the other node; the time-out, which waits a
minute, is followed by the caller, whose Terminate the network call then
follows."""

import os
import re
import shutil
import time
import unittest

import board
import harness
import netharness
from caller import Caller, CallerError

ALICE = ("al", "alice-pw1", "Alice Door")
UNA = ("un", "una-pw1", "Una Verified")
DOOR_ANSWER = "Grey it is"


@unittest.skipUnless(shutil.which("rz") and shutil.which("sz"), "lrzsz is not installed")
class CallEndings(unittest.TestCase):
    def setUp(self):
        self.net = netharness.Network(2)
        self.addCleanup(self.net.close)
        self.board, self.peer = self.net.nodes[1], self.net.nodes[2]
        self.board.set_config("#MODSETUP", '"AT E0 V0 Q0 X4 S0=1 &D3"')
        self.board.set_config("#TIMEOUT", "1")
        # The calls that end in four failed logins are endings, not a
        # guesser: no lock, no delay.
        with open(self.board.path("CONFIG.VEL"), "a", encoding="latin-1") as f:
            f.write("#LOGINTRIES 0\n#LOGINDELAY 0\n")
        self.net.build()
        self.home = os.path.join(self.net.root, "caller")
        os.mkdir(self.home)
        with open(self.board.path("files", "HAIKU.TXT"), "rb") as f:
            self.haiku = f.read()
        self.answered = 0   # calls the board greeted (each logs Carrier-Detect)
        self.netcalls = 0
        self.busy_dials = 0   # network calls the busy line turned away

        # The accounts, then Una made unverified while the board is down;
        # from the next start on, one board takes every call.
        self.board.start()
        for user in (ALICE, UNA):
            c = self.next_call()
            self.login(c, user)
            board.answer_new_user(c, user[2])
            c.expect("Lobby> ")
            self.terminate(c)
        self.board.stop()
        self.set_flag(UNA[2], board.UNVERIFIED)
        self.board.start()
        self.addCleanup(self.board.stop)

    def set_flag(self, name, flag):
        with open(self.board.path("LOG.DAT"), "r+b") as f:
            data = bytearray(f.read())
            for at in range(0, len(data), board.LOG_RECORD):
                if data[at:at + 31].split(b"\0")[0].decode("latin-1") == name:
                    data[at + flag[0]] |= 1 << flag[1]
                    f.seek(0)
                    f.write(data)
                    return
        self.fail("no record for %s" % name)

    # -- the line as a caller meets it ----------------------------------------
    def next_call(self, why="", timeout=60):
        """Dials at once and again while the modem says BUSY, until the board
        greets the call with its login prompt. A call that is closed with
        neither, or never answered, fails the test."""
        end = time.monotonic() + timeout
        while True:
            if self.board.proc is not None and self.board.proc.poll() is not None:
                self.fail("the board ended %s\n%s" % (why, self.board.console()[-3000:]))
            c = Caller("127.0.0.1", self.board.port, timeout=30)
            c.answer_more = True
            while (not c.closed and b"your initials" not in c.data
                   and time.monotonic() < end):
                c.poll(0.05)
            if b"your initials" in c.data:
                self.answered += 1
                self.addCleanup(c.close)
                return c
            c.close()
            if b"BUSY" not in c.data:
                self.fail("a call %s was %s without BUSY\n%s\n--- trap\n%s"
                          % (why, "closed" if c.closed else "never greeted", c.transcript(),
                             self.board.trap()[-2000:]))
            if time.monotonic() > end:
                self.fail("a call %s heard only BUSY\n%s" % (why, self.board.trap()[-2000:]))
            time.sleep(0.05)

    def login(self, c, user):
        c.expect("your initials")
        c.send(user[0] + "\r")
        c.expect("password")
        c.send(user[1] + "\r")

    def terminate(self, c):
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)

    def lobby(self, c):
        self.login(c, ALICE)
        c.expect("Lobby> ")

    def drop_at(self, c, key, text, typed=""):
        """Sends key, waits for text, types a little, and hangs up."""
        c.send(key)
        c.expect(text)
        if typed:
            c.send(typed)
        c.poll(0.2)
        c.close()

    # -- the endings ----------------------------------------------------------
    def end_by_terminate(self, c):
        self.lobby(c)
        self.terminate(c)

    def end_at_login_prompt(self, c):
        c.close()

    def end_in_editor(self, c):
        self.lobby(c)
        self.drop_at(c, "E", "Use an empty line to end.", "half a line")

    def end_at_pause(self, c):
        c.answer_more = False
        self.login(c, ALICE)
        c.expect(b"<[Enter]")
        c.close()

    def end_in_door(self, c):
        self.lobby(c)
        self.drop_at(c, "W", "favourite colour?")

    def end_in_download(self, c):
        self.lobby(c)
        self.start_download(c)
        c.poll(0.3)   # sz has started and offers the file
        c.close()

    def end_by_time_out(self, c):
        self.lobby(c)
        c.expect("idle too long", timeout=100)
        c.expect_close(timeout=30)

    def end_by_overflow(self, c):
        c.expect("your initials")
        c.send("i" * 100)
        c.expect_close(timeout=30)

    def end_unverified(self, c):
        self.login(c, UNA)
        c.expect("has not been verified")
        c.expect_close(timeout=30)

    def end_by_failed_logins(self, c):
        for attempt in range(4):
            c.expect("your initials")
            c.send("zz%d\r" % attempt)
            c.expect("password")
            c.send("nobody-%d\r" % attempt)
            c.expect("No record: Enter as new user")
            c.send("N")
        c.expect_close(timeout=30)

    # -- what the next caller does ----------------------------------------------
    def start_download(self, c):
        c.send(".GFiles\r")
        c.expect("Files] ")
        board.start_download(c, "HAIKU.TXT")
        c.expect("Yes")

    def door_and_download(self, after):
        c = self.next_call(after)
        try:
            self.lobby(c)
            c.send("W")
            c.expect("favourite colour?")
            c.send("\r")
            c.expect(DOOR_ANSWER)
            c.expect("Lobby> ")
            got = os.path.join(self.home, "HAIKU.TXT")
            if os.path.exists(got):
                os.remove(got)
            self.start_download(c)
            self.assertEqual(0, c.bridge(["rz", "-b", "-e"], self.home), c.transcript())
            c.expect("Files] ")
            with open(got, "rb") as f:
                self.assertTrue(f.read() == self.haiku, "the download differs")
            self.terminate(c)
        except (CallerError, AssertionError) as e:
            raise AssertionError("after %s: %s\n--- trap\n%s"
                                 % (after, e, self.board.trap()[-3000:])) from None

    def network_call(self, after):
        """The other node calls at once, and again while its modem reports
        the line busy (the board is still ending the call before)."""
        served = self.board.trap_count(r"NetLogout Node 02\b")
        for attempt in range(20):
            self.assertEqual(0, self.peer.call(), self.peer.last)
            if "Dialing...failed: BUSY" not in self.peer.last:
                break
            self.busy_dials += 1
        self.assertIn('Networked with "Node 01"', self.peer.last,
                      "after %s\n%s\n--- trap\n%s" % (after, self.peer.last[-3000:],
                                                      self.board.trap()[-3000:]))
        self.assertEqual(served + 1, self.board.trap_count(r"NetLogout Node 02\b"))
        self.answered += 1
        self.netcalls += 1

    def test_every_ending_leaves_the_line_as_at_the_start(self):
        endings = [self.end_by_terminate, self.end_at_login_prompt, self.end_in_editor,
                   self.end_at_pause, self.end_in_door, self.end_in_download,
                   self.end_by_overflow, self.end_unverified, self.end_by_failed_logins]
        start = time.monotonic()
        for ending in endings:
            ending(self.next_call("before " + ending.__name__))
            self.door_and_download(ending.__name__)
        for ending in endings:
            ending(self.next_call("before " + ending.__name__))
            self.network_call(ending.__name__)
        self.end_by_time_out(self.next_call("before the time-out"))
        self.door_and_download("end_by_time_out")
        self.network_call("the caller after the time-out")
        print("%d calls in %.0f s; %d network dials heard BUSY"
              % (self.answered, time.monotonic() - start, self.busy_dials))

        trap = self.board.trap()
        # Every call was one call of its own: one Carrier-Detect each, and
        # each but the network calls ended by one Carrier-Loss (a node's
        # call ends with its exchange).
        calls = self.answered
        self.assertEqual(calls, trap.count("Carrier-Detect"), trap)
        self.assertEqual(calls - self.netcalls, trap.count("Carrier-Loss"), trap)
        self.assertEqual(2, len(re.findall(r"Login Una Verified", trap)), trap)


if __name__ == "__main__":
    harness.main()
