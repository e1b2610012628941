"""Callers whose terminal shows UTF-8, and callers whose terminal shows
CP437, on one running board.

A real telnet client in tmux (whose terminal type says UTF-8) sees the
demo's box-drawing greeting drawn right in the pane. A scripted caller
that refuses to tell its terminal type gets the CP437 bytes of the board's
files exactly as they are on disk; one that says XTERM gets the same
characters as UTF-8, registers, types a message with accents (one of them
split across two writes), and MSG.DAT holds it in CP437. He then chooses
CP437 on the options screen, and his next call, though his client says
XTERM, gets CP437: the choice is kept in his LOG.DAT record."""

import os
import shutil
import subprocess
import time
import unittest

import board
from board import stored_messages

LOBBY = 0
CHARSET_BYTE = 1097
# The art of a help file: every CP437 graphic, and the symbols of the
# control codes that are text (but Ctrl-A, which starts a colour code in
# every text the board shows), each line starting a paragraph.
GLYPH_LINES = [bytes(range(a, a + 32)) for a in (0x80, 0xA0, 0xC0, 0xE0)] + [
    bytes([0x03, 0x04, 0x05, 0x06, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
           0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F])]
# What CP437 shows for the codes below 0x20 and 0x7F (the codec of the
# language takes them for controls).
LOW_GLYPHS = {0x01: "\u263a", 0x02: "\u263b", 0x03: "\u2665", 0x04: "\u2666", 0x05: "\u2663",
              0x06: "\u2660", 0x0E: "\u266b", 0x0F: "\u263c", 0x10: "\u25ba", 0x11: "\u25c4",
              0x12: "\u2195", 0x13: "\u203c", 0x14: "\u00b6", 0x15: "\u00a7", 0x16: "\u25ac",
              0x17: "\u21a8", 0x18: "\u2191", 0x19: "\u2193", 0x1C: "\u221f", 0x1D: "\u2194",
              0x1E: "\u25b2", 0x1F: "\u25bc", 0x7F: "\u2302"}


def as_utf8(line):
    return "".join(LOW_GLYPHS.get(b) or bytes([b]).decode("cp437") for b in line).encode()


def record_of(data, name):
    for at in range(0, len(data) - board.LOG_RECORD + 1, board.LOG_RECORD):
        if data[at:at + 31].split(b"\0")[0].decode("latin-1") == name:
            return data[at:at + board.LOG_RECORD]
    return None


class Utf8Callers(board.BoardTest):
    def prepare(self):
        # A help file of art; the help path is the demo's help directory.
        with open(self.path("help", "glyphs.hlp"), "wb") as f:
            f.write(b"".join(b" " + line + b"\n" for line in GLYPH_LINES))

    def glyph_help(self, c):
        """Asks for the art file from the room prompt, with IBM graphics on."""
        c.send("!")
        c.expect("IBM Graphics ")
        if b"Off" in c.expect("\r\n")[-6:]:
            c.expect("> ")
            c.send("!")
            c.expect("IBM Graphics On")
        c.expect("> ")
        c.send(".H")
        c.send("glyphs\r")
        c.expect("<J>ump")
        # The last line of the file, and the room prompt after it.
        c.expect("Lobby> ")
        return c.data

    @unittest.skipUnless(shutil.which("tmux") and shutil.which("telnet"), "needs tmux and telnet")
    def test_1_telnet_in_tmux_sees_the_box(self):
        end = time.monotonic() + 60
        while " messages " not in self.console():
            self.assertLess(time.monotonic(), end, self.console())
            time.sleep(0.2)
        sock = "qvel-utf8-%d" % os.getpid()
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        tmux = ["tmux", "-u", "-L", sock]
        subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40",
                               "telnet 127.0.0.1 %d" % self.port], env=env, check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env,
                        stderr=subprocess.DEVNULL)
        pane = ""
        end = time.monotonic() + 30
        while "your initials" not in pane and time.monotonic() < end:
            pane = subprocess.run(tmux + ["capture-pane", "-p", "-t", "0"], env=env,
                                  capture_output=True).stdout.decode("utf-8", "replace")
            time.sleep(0.2)
        self.assertIn("your initials", pane, pane)
        self.assertIn(" \u2554" + "\u2550" * 44 + "\u2557", pane)
        self.assertIn(" \u2551  \u2592\u2593\u2588 press L to log in or to register "
                      "\u2588\u2593\u2592  \u2551", pane)
        self.assertIn(" \u255a" + "\u2550" * 44 + "\u255d", pane)
        self.assertNotIn("\ufffd", pane)
        subprocess.run(tmux + ["kill-server"], env=env)
        self.wait_line_free(1)

    def test_2_cp437_and_utf8_callers(self):
        losses = 0
        # A caller whose client says nothing: the greeting's stand-ins and
        # the file's own bytes once IBM graphics are on, as ever.
        c = self.dial()
        c.expect("your initials")
        self.assertIn(b" +--------------------------------------------+", c.data)
        self.assertNotIn(b"\xe2", c.data)
        c.mark = 0
        self.register(c, "cp", "cp437pw", "Plain Caller")
        got = self.glyph_help(c)
        for line in GLYPH_LINES:
            self.assertIn(b" " + line, got)
        self.hang_up(c)
        losses += 1

        # A caller whose client says XTERM: the greeting's art as UTF-8 at
        # once, the file's glyphs as UTF-8, and his typing back in CP437.
        c = self.dial(terminal_type="XTERM-256COLOR")
        c.expect("your initials")
        self.assertIn(" \u2554\u2550\u2550".encode(), c.data)
        c.mark = 0
        self.register(c, "ut", "utf8pw12", "Unicode Caller")
        got = self.glyph_help(c)
        for line in GLYPH_LINES:
            self.assertIn(b" " + as_utf8(line), got)
        c.send("E")
        c.expect("Use an empty line to end.")
        text = "Caf\u00e9 cr\u00e8me, \u00fcber na\u00efve \u2554\u2550\u2557 \u20ac"
        raw = text.encode()
        cut = raw.index("\u00fc".encode()) + 1     # inside the two bytes of the u-umlaut
        c.send(raw[:cut])
        time.sleep(0.2)   # two writes, so the board reads the character in two pieces
        c.send(raw[cut:] + b"\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Lobby> ")
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            texts = [m["text"] for m in stored_messages(f.read()) if m["room"] == LOBBY]
        stored = "Caf\x82 cr\x8ame, \x81ber na\x8bve \xc9\xcd\xbb ?"
        self.assertIn(stored, [t.strip() for t in texts], texts)
        # He reads it back as he typed it (the euro, which CP437 has not, as '?').
        c.answer_more = True
        c.send("F")
        c.expect("Lobby> ")
        c.answer_more = False
        self.assertIn(text.replace("\u20ac", "?").encode(), c.data)

        # He chooses CP437; the board speaks CP437 at once, and the choice is kept.
        c.send(".EC")
        c.expect("<Q> to save and quit.")
        c.send("C")
        c.expect("Character set CP437")
        c.send("Q")
        c.expect("Lobby> ")
        self.hang_up(c)
        losses += 1
        with open(self.path("LOG.DAT"), "rb") as f:
            rec = record_of(f.read(), "Unicode Caller")
        self.assertEqual(1, rec[CHARSET_BYTE])

        c = self.dial(terminal_type="XTERM-256COLOR")
        self.login(c, "ut", "utf8pw12")
        c.expect("Lobby> ")
        c.mark = 0
        got = self.glyph_help(c)
        for line in GLYPH_LINES:
            self.assertIn(b" " + line, got)
        self.hang_up(c)


if __name__ == "__main__":
    board.harness.main()
