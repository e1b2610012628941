"""What a caller types into the editor is kept, on the real board.

One board start serves a series of calls by a caller whose screen pauses
every 23 lines: he types 60 lines at one line every 0.3 s and reads the
message back (that output pages), hangs up, calls again, pastes the same 60
lines in one burst, asks for the Entry command keys with ?, and types the
lines as a text file into the Files room in one burst too. Every stored
text is read back from the bytes of MSG.DAT (or of the file) and must be
the typed text exactly; the lines begin with the keys a full-screen pause
acts on (J, N, S, R, K ...), so a pause that took one of them would show in
the text. A second board, whose MSG.DAT is smaller than its #MAXTEXT
allows, says so when it starts and stops a long text at what the ring can
hold, with the editor's own overflow text; what is then saved is stored
whole, and the next call reads it."""

import re
import time

import board
import harness
from board import stored_messages

LOBBY = 0


def typed_lines():
    """60 lines, each starting with a key the pause prompt or the output
    check would act on; every seventh is longer than the screen, so that
    the editor wraps it."""
    keys = "LJNSRKPCM ~!"
    out = []
    for i in range(60):
        line = "%s%02d abc line %d of the message" % (keys[i % len(keys)], i, i)
        if i % 7 == 3:
            line += " and a tail of words that runs past the end of the screen" * 2
        out.append(line)
    return out


class EditorCalls(board.BoardTest):
    def call(self, initials, password, name=None):
        """Dials and logs in (a name registers a new user, whose screen
        pauses every 23 lines, the board's default)."""
        c = self.dial()
        if name:
            self.register(c, initials, password, name, until=None)
        else:
            self.login(c, initials, password)
        c.answer_more = True
        c.expect("Lobby> ")
        c.answer_more = False
        return c

    def lobby_texts(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return [m["text"] for m in stored_messages(f.read()) if m["room"] == LOBBY]

    def start_entry(self, c):
        c.send("E")
        c.expect("Use an empty line to end.")
        return c.mark

    def save_and_compare(self, c, want, count):
        """S at Entry command; the Lobby then holds count messages, the
        last with the text want."""
        c.send("S")
        c.expect("Save buffer")
        c.expect("Lobby> ")
        texts = self.lobby_texts()
        self.assertEqual(count, len(texts))
        self.assertEqual(want, texts[-1])

    def assert_no_pause(self, c, start):
        self.assertNotIn(b"<[Enter]", c.data[start:], c.transcript())

    def test_typed_and_pasted_text_is_stored_as_typed(self):
        lines = typed_lines()
        want = "".join(line + "\n" for line in lines)
        c = self.call("tt", "secret1", "Tina")
        before = len(self.lobby_texts())

        # Typed: a line every 0.3 s, reading what the board echoes meanwhile.
        start = self.start_entry(c)
        for line in lines:
            c.send(line + "\r")
            end = time.monotonic() + 0.3
            while time.monotonic() < end:
                c.poll(end - time.monotonic())
        c.send("\r")
        c.expect("Entry command:")
        self.assert_no_pause(c, start)
        self.save_and_compare(c, want, before + 1)

        # Read back, the message is the board's own output: it pages.
        start = c.mark
        c.answer_more = True
        c.send("F")
        c.expect("Lobby> ")
        c.answer_more = False
        self.assertIn(b"<[Enter]", c.data[start:], c.transcript())
        self.assertIn(b"!59 abc line 59", c.data[start:], c.transcript())
        self.hang_up(c)

        # Pasted: all 60 lines and the empty line in one burst, on a new call.
        c = self.call("tt", "secret1")
        start = self.start_entry(c)
        c.send("".join(line + "\r" for line in lines) + "\r")
        c.expect("Entry command:", timeout=30)
        self.assert_no_pause(c, start)

        # ? lists the Entry command keys, and so does a key that is none of
        # them for a caller who is not an expert; the prompt comes back.
        c.send("?")
        c.expect("Entry command keys")
        c.expect("Entry command:")
        c.send("Q")
        c.expect("Entry command keys")
        c.expect("Entry command:")
        self.save_and_compare(c, want, before + 2)

        # A text file typed into a directory room, in one burst ended by
        # Ctrl-Z: an S at the start of a line is text there too.
        c.send(".G")
        c.expect("Goto")
        c.send("Files\r")
        c.expect("Files] ")
        c.send(".ET")
        c.expect("filename")
        c.send("notes.txt\r")
        c.expect("comments")
        c.send("typed in one go\r")
        start = c.mark
        c.send("".join(line + "\r" for line in lines) + "\x1a")
        c.expect("Files] ", timeout=30)
        self.assert_no_pause(c, start)
        with open(self.path("files", "notes.txt"), "rb") as f:
            self.assertEqual(want.encode("latin-1"), f.read())
        self.hang_up(c)


class SmallRing(board.BoardTest):
    """MSG.DAT of 4 KB under a #MAXTEXT of 8000: a text that long would run
    round the ring over its own start."""

    def prepare(self):
        self.set_config("#MESSAGEK", "4")
        self.set_config("#MAXTEXT", "8000")

    def test_text_stops_at_what_the_ring_holds(self):
        c = self.dial()
        board_out = self.console()
        # The banner of the configuration reaches the board's output too.
        self.assertIn("Configuring Vellora - Please wait", board_out)
        m = re.search(r"#MAXTEXT (\d+) .*#MESSAGEK 4", board_out)
        self.assertTrue(m, board_out)
        self.assertEqual("8000", m.group(1))
        limit = int(re.search(r"#MAXTEXT set to (\d+)", board_out).group(1))
        self.assertLess(limit, 4096)

        self.register(c, "bb", "secret1", "Bert")
        c.send("E")
        c.expect("You may enter up to %d characters." % limit)
        c.expect("Use an empty line to end.")
        start = c.mark
        line = "words that fill the ring " * 3
        text = "".join(line + "\r" for _ in range(80))   # about 6000 characters
        c.send(text)
        c.expect(" Buffer overflow.", timeout=30)
        c.expect("Entry command:", timeout=30)
        self.assertNotIn(b"Save buffer", c.data[start:], c.transcript())
        # The rest of the burst was not taken for Entry commands: the
        # prompt came once, and waits for the caller's key.
        self.assertEqual(1, c.data[start:].count(b"Entry command:"), c.transcript())
        c.send("S")
        c.expect("Save buffer")
        c.expect("Lobby> ")

        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            data = f.read()
        self.assertEqual(4096, len(data))
        mine = [m for m in stored_messages(data) if m["fields"].get("A") == "Bert"]
        self.assertEqual(1, len(mine), mine)
        kept = text.replace("\r", "\n")[:limit - 1]
        self.assertEqual(kept, mine[0]["text"])
        self.hang_up(c)

        c = self.dial()
        self.login(c, "bb", "secret1")
        c.answer_more = True
        c.expect("Lobby> ")
        start = c.mark
        c.send("F")
        c.expect("Lobby> ")
        shown = c.data[start:].decode("latin-1")
        self.assertIn("From Bert", shown, c.transcript())
        self.assertEqual(kept.count("ring"), shown.count("ring"), c.transcript())
        self.hang_up(c)


if __name__ == "__main__":
    harness.main()
