"""The message table of a small board (16 slots, an 8 KiB MSG.DAT) going
round its slots several times, then held to fewer messages by the file, on one board through calls that end in
different ways (logged out, line dropped) and orderly restarts that save
the table and load it again. After each restart the msg.tab the board saved
holds, slot by slot, what an independent reader of MSG.DAT finds: the
newest messages up to the table's size at their locations and rooms, and
zeros past the newest. A caller reading Lobby forward then meets exactly
the messages the table still holds, in order."""

import re
import struct

import board
import formats
import harness

SLOTS = 16
RING_K = 8


class MessageTable(board.BoardTest):
    def prepare(self):
        self.set_config("#NMESSAGES", str(SLOTS))
        self.set_config("#MESSAGEK", str(RING_K))
        self.serial = 0

    def read(self, *name):
        with open(self.path(*name), "rb") as f:
            return f.read()

    def post(self, c, long):
        """One message in Lobby, short or long enough (about 900 bytes) that
        the file wraps and each message overwrites several starts."""
        self.serial += 1
        token = "tab-%d" % self.serial
        lines = [token] + ["line %d of message %d, %s" % (k, self.serial, "x" * 40)
                           for k in range(14 if long else 1)]
        c.send("E")
        c.expect("Use an empty line to end.")
        c.send("".join(l + "\r" for l in lines) + "\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Save buffer")
        c.expect("Lobby> ")

    def table_faults(self):
        """The saved table against our own reading of the ring."""
        msg = self.read("msgs", "MSG.DAT")
        msgtab = self.read("msg.tab")
        faults = []
        if len(msgtab) != SLOTS * formats.MSGTAB_ENTRY:
            return ["msg.tab is %d bytes" % len(msgtab)]
        oldest, newest, base, write_loc, table = formats.stored_table(self.read("etc.tab"), msgtab)
        w_oldest, w_newest, w_end, ring = formats.rebuild(msg)
        if (oldest, newest) != (w_oldest, w_newest):
            faults.append("counters %r, the ring says %r" % ((oldest, newest), (w_oldest, w_newest)))
        if write_loc % len(msg) != w_end:
            faults.append("writeLoc %d, the newest message ends at %d" % (write_loc, w_end))
        if base != max(w_oldest, w_newest - SLOTS + 1):
            faults.append("msgTabBase %d, oldest %d, newest %d" % (base, w_oldest, w_newest))
        for n, (loc, room) in table.items():
            if (loc % len(msg), room) != ring.get(n):
                faults.append("msg.tab #%d is %r, the ring has %r" % (n, (loc, room), ring.get(n)))
        used = (newest - base + 1) * formats.MSGTAB_ENTRY
        if msgtab[used:] != bytes(len(msgtab) - used):
            faults.append("slots past the newest are not empty")
        return faults

    def lobby_in_table(self):
        """The tokens of the Lobby messages the saved table still holds, in
        number order."""
        msg = self.read("msgs", "MSG.DAT")
        oldest, newest, base = struct.unpack_from("<III", self.read("etc.tab"), 50)
        found = {}
        for m in formats.ring_messages(msg):
            if m.room == 0 and int(m.number) >= base and m.text.startswith(b"tab-"):
                found[int(m.number)] = m.text.split(b"\n")[0].decode()
        return [found[n] for n in sorted(found)]

    def test_table_round_its_slots_over_calls_and_restarts(self):
        user = ("mt", "tabpw1", "Tabby")
        c = self.dial()
        self.register(c, *user)
        # Short messages first: the table is full and goes round its slots.
        # Then every third, then every one long: the file holds fewer
        # messages than the table has slots, and the slots past the newest
        # must read as empty.
        rounds = [("logout", 0), ("drop", 3), ("logout", 1), ("drop", 1)]
        for round_, (end, long_every) in enumerate(rounds):
            if round_ > 0:
                c = self.dial()
                self.login(c, user[0], user[1])
                c.expect("Lobby> ")
            for i in range(11):
                self.post(c, long_every > 0 and i % long_every == 0)
            if end == "logout":
                self.hang_up(c)
            else:
                c.close()
                self.calls_ended += 1
                self.wait_line_free(self.calls_ended)
            # An orderly stop saves the table; the next start takes it up.
            self.stop_board()
            self.assertEqual([], self.table_faults(), "round %d" % round_)
            want = self.lobby_in_table()
            self.assertGreater(len(want), 3, "round %d" % round_)
            mark = len(self.console())
            self.start_board()
            self.console_mark = mark

            # The caller reads Lobby forward: the messages the table holds,
            # and none that has left it.
            c = self.dial()
            self.login(c, user[0], user[1])
            c.expect("Lobby> ")
            start = c.mark
            c.answer_more = True
            c.send("F")
            c.expect("Lobby> ")
            c.answer_more = False
            shown = re.findall(rb"(tab-\d+) line 0 of message", c.data[start:])
            self.assertEqual(want, [s.decode() for s in shown], c.transcript())
            self.hang_up(c)
        self.assertGreater(self.serial, 2 * SLOTS)


if __name__ == "__main__":
    harness.main()
