"""A conversation on the real board, one board start for three calls: Alice
registers and leaves a message in Lobby; Bob registers, finds it new, reads
it with N (its header dated and signed), and G brings him back to Lobby,
now read; Alice calls again, shouts a message in capitals that is stored in
sentence case, and aborts a draft that Old-message brings back. What was
stored is read from MSG.DAT itself."""

import re
import time

import board
import harness

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def datestamp_day(t):
    """The day part of the demo #DATESTAMP ("%y%b%D"), e.g. 26Dec22."""
    tm = time.localtime(t)
    return "%02d%s%02d" % (tm.tm_year % 100, MONTHS[tm.tm_mon - 1], tm.tm_mday)


class Conversation(board.BoardTest):
    def enter(self, c, keys, lines):
        """Enters a message from the room prompt and saves it."""
        c.send(keys)
        # The end of the hint, not its start: a key sent while the hint is
        # still being written is taken by the board's look for keys.
        c.expect("Use an empty line to end.")
        c.send("".join(line + "\r" for line in lines) + "\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Save buffer")
        c.expect("Lobby>")

    def messages(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return board.stored_messages(f.read())

    def test_two_users_talk_in_lobby(self):
        # Alice leaves a message.
        c = self.dial()
        self.register(c, "ab", "secret1", "Alice")
        before = time.time()
        self.enter(c, "E", ["Hello Bob, the board is open."])
        after = time.time()
        self.hang_up(c)

        # Bob finds it new, reads it, and G finds nothing else new.
        c = self.dial()
        c.expect("  1 message ")                          # the greeting counts Lobby
        self.register(c, "bo", "secret2", "Bob")
        c.send(".K#N")
        c.expect("New Rooms")
        seen = c.expect("1 new").decode("latin-1")
        self.assertIn("Lobby>", seen[seen.rindex("New Rooms"):], c.transcript())
        c.expect("Lobby>")
        c.send("N")
        c.expect("Read N")
        header = c.expect("From Alice").decode("latin-1").splitlines()[-1]
        days = {datestamp_day(before), datestamp_day(after)}
        m = re.match(r"^ +(\w{7}) \d\d:\d\d:\d\d From Alice$", header)
        self.assertTrue(m and m.group(1) in days, "%r\n%s" % (header, c.transcript()))
        c.expect("Hello Bob, the board is open.")
        c.expect("Lobby>")
        c.send("G")
        c.expect("Goto Lobby")
        c.expect("1 message")
        c.expect("Lobby>")
        self.assertNotIn(b" new ", c.data[c.data.rindex(b"Goto Lobby"):], c.transcript())
        c.send("N")                                       # nothing is left to read
        c.expect("Read N")
        tail = c.expect("Lobby>")
        self.assertNotIn(b"From Alice", tail[tail.rindex(b"Read N"):], c.transcript())
        self.hang_up(c)

        # Alice shouts, then aborts a draft and takes it up again.
        c = self.dial()
        self.login(c, "ab", "secret1")
        c.expect("Lobby>")
        self.enter(c, "E", ["THIS BOARD IS GREAT. i SAY SO!", "WHO AGREES?"])
        c.send("E")
        c.expect("Use an empty line to end.")
        c.send("A draft for later\r\r")
        c.expect("Entry command:")
        c.send("A")
        c.expect("Abort")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Lobby>")
        c.send(".EOM")
        c.expect("Old-message")
        c.expect("Use aborted message")
        c.send("Y")
        c.expect("A draft for later")
        c.send(", taken up again\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Lobby>")
        self.hang_up(c)

        stored = self.messages()
        texts = [(m["room"], m["fields"].get("A"), m["text"]) for m in stored]
        self.assertEqual([
            (0, "Alice", "Hello Bob, the board is open.\n"),
            (0, "Alice", "This board is great. I say so!\nWho agrees?\n"),
            (0, "Alice", "A draft for later, taken up again\n"),
        ], texts, stored)
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            self.assertNotIn(b"THIS BOARD", f.read())


if __name__ == "__main__":
    harness.main()
