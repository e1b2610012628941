"""Saved tables that went bad between an orderly stop and the next start.

One board runs through a series of starts. Before each, after its orderly
stop (SIGTERM), one saved table is damaged: counters that point elsewhere in
MSG.DAT, a log.tab of the right size but the wrong contents, a room.tab that
names rooms differently, torn or garbled files. Each start must refuse the
table, name it in the trap file and configure from the data files: every
user still logs in, and the next message lands where the ring's next message
goes, with no stored message's bytes changed. A start after an undamaged stop
takes the tables without a word."""

import struct

import board
import formats
import harness

USERS = [("AB", "pw-alpha", "Alma"), ("CD", "pw-bravo", "Bruno"), ("EF", "pw-carol", "Cora")]
ENTRY, WRITE_LOC, OLDEST, NEWEST = 21, 1862, 50, 54


def xor(data, key=0x5A):
    return bytes(b ^ key for b in data)


def put32(data, at, value):
    data = bytearray(data)
    struct.pack_into("<I", data, at, value)
    return bytes(data)


def newest_location(tables):
    """Where msg.tab says the newest message starts."""
    oldest, newest, base = struct.unpack_from("<III", tables["etc.tab"], OLDEST)
    return struct.unpack_from("<I", tables["msg.tab"], (newest - base) * ENTRY + 2)[0]


def writeloc_far_out(t):
    return "etc.tab", put32(t["etc.tab"], WRITE_LOC, 0x7FFFFFF0)


def writeloc_on_newest(t):
    # The next message would go over the newest one.
    return "etc.tab", put32(t["etc.tab"], WRITE_LOC, newest_location(t))


def newest_one_back(t):
    # Counters that agree with each other and with msg.tab, one message
    # short of the ring: only the message after writeLoc tells.
    etc = t["etc.tab"]
    newest = struct.unpack_from("<I", etc, NEWEST)[0]
    etc = put32(etc, NEWEST, newest - 1)
    return "etc.tab", put32(etc, WRITE_LOC, newest_location(t))


def log_entries_rotated(t):
    # The right size, every entry whole, each in the wrong place.
    log = t["log.tab"]
    return "log.tab", log[13:] + log[:13]


DAMAGES = [
    ("writeLoc 0x7FFFFFF0", writeloc_far_out),
    ("writeLoc on the newest message", writeloc_on_newest),
    ("newestMsg one back", newest_one_back),
    ("etc.tab torn", lambda t: ("etc.tab", t["etc.tab"][:2000])),
    ("log.tab garbled", lambda t: ("log.tab", xor(t["log.tab"]))),
    ("log.tab torn", lambda t: ("log.tab", t["log.tab"][:13 * 100])),
    ("room.tab garbled", lambda t: ("room.tab", t["room.tab"][:5] + b"Attic" + t["room.tab"][10:])),
    ("room.tab torn", lambda t: ("room.tab", t["room.tab"][:36 * 3])),
    ("msg.tab garbled", lambda t: ("msg.tab", xor(t["msg.tab"]))),
    ("msg.tab torn", lambda t: ("msg.tab", t["msg.tab"][:-ENTRY])),
    ("cron.tab garbled", lambda t: ("cron.tab", xor(t["cron.tab"]))),
]


class SavedTables(board.BoardTest):
    def read(self, *name):
        with open(self.path(*name), "rb") as f:
            return f.read()

    def trap_since_start(self):
        trap = harness.read_text(self.path("trap.log"))
        return trap[trap.rindex("Quorvel Started"):]

    def post(self, c, text):
        c.send("E")
        c.expect("Use an empty line to end.")
        c.send(text + "\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Lobby> ")

    def every_user_calls(self, text):
        """One call in which each user logs in in turn (logging out with
        Stay between them); the first leaves a message."""
        c = self.dial()
        for k, (initials, password, name) in enumerate(USERS):
            if k:
                c.send(".TS")
                c.expect("Stay")
                c.expect("> ")
                c.send("L")
            self.login(c, initials, password)
            c.expect("Lobby> ")
            if k == 0:
                self.post(c, text)
        self.hang_up(c)

    def stop_and_damage(self, damage):
        self.stop_board()
        tables = {n: self.read(n) for n in ("etc.tab", "log.tab", "msg.tab", "room.tab", "cron.tab")}
        name, data = damage(tables)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def test_damaged_tables_are_refused_and_nothing_is_lost(self):
        c = self.dial()
        for k, (initials, password, name) in enumerate(USERS):
            if k:
                c = self.dial()
            self.register(c, initials, password, name)
            self.post(c, "Hello from %s, the first of many." % name)
            # Private mail read by its recipient marks it in MSG.DAT and
            # in the table: both must still agree at the next start.
            if k == 1:
                c.send(".EE")
                c.expect("recipient")
                c.send("Alma\r")
                c.expect("Use an empty line to end.")
                c.send("For your eyes only.\r\r")
                c.expect("Entry command:")
                c.send("S")
                c.expect("Lobby> ")
            self.hang_up(c)
        c = self.dial()
        self.login(c, "AB", "pw-alpha")
        c.expect("For your eyes only.")
        c.expect("Respond? (Y/N)[Y]:")
        c.send("N")
        c.expect("Lobby> ")
        self.hang_up(c)

        # An undamaged stop: the tables are taken as they are.
        self.restart_board()
        self.every_user_calls("A quiet restart.")
        self.assertNotIn("Configuring", self.console()[self.console_mark:])
        self.assertNotIn("refused", self.trap_since_start())

        for what, damage in DAMAGES:
            with self.subTest(what):
                name = self.stop_and_damage(damage)
                before = self.read("msgs", "MSG.DAT")
                write_loc = formats.rebuild(before)[2]
                mark = len(self.console())
                self.start_board()
                self.console_mark = mark
                self.every_user_calls("After %s." % what)
                trap = self.trap_since_start()
                self.assertIn(name + " refused", trap)
                self.assertIn("configured from the data files", trap)
                self.assertIn("Configuring", self.console()[mark:])

                # Every message stored before is there byte for byte, and
                # the new one starts where the ring's next message goes.
                after = self.read("msgs", "MSG.DAT")
                self.assertEqual([], formats.ring_faults(after, len(before)))
                for m in formats.ring_messages(before):
                    self.assertEqual(before[m.at:m.end], after[m.at:m.end], "%r changed" % m)
                new = [m for m in formats.ring_messages(after)
                       if b"After " + what.encode() in (m.text or b"")]
                self.assertEqual(1, len(new), what)
                self.assertEqual(write_loc, new[0].at, what)


if __name__ == "__main__":
    harness.main()
