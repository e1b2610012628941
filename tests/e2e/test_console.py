"""The sysop at the board's own terminal: the board runs on a pseudo-terminal
as its console (keys are written to it the way a terminal sends them), and
the console's screen is read from the mirror file the board keeps of it. A
caller pages the sysop, the status line shows the request, the sysop
answers at the keyboard, the two chat, and Ctrl-Z brings the caller back to
the room prompt. F10 opens and closes the key help box; F5 takes the call
to the console and back, F1 drops the line; the console password locks the
keys; the Read menu's status display counts what the caller stored."""

import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
import threading
import time

import board
import harness

# The keys as an xterm sends them.
F1 = b"\x1bOP"
F5 = b"\x1b[15~"
F8 = b"\x1b[19~"
F10 = b"\x1b[21~"
SHIFT_F6 = b"\x1b[17;2~"
ALT_F6 = b"\x1b[17;3~"


def alt(letter):
    return b"\x1b" + letter.encode()


# LOG.DAT flag bits beyond board.py's.
PERMANENT = (1094, 1)
UNLISTED = (1094, 0)
NO_MAIL = (1094, 6)
# ROOM.DAT: the record size, the demo's Chatter room, the moderated flag
# (bit 8 of the flags word at offset 1).
ROOM_RECORD = 234
CHATTER = 6
MODERATED_HIGH = 0x01
ROWS = 25
SHADE = "\xb1"
BAR = "\xb3"

# The caller's colours: the sysop's text is bright, the caller's normal.
BRIGHT = b"\x1b[1m"
NORMAL = b"\x1b[0m"


def rendered(data):
    """The lines a terminal shows for what the caller received: colour
    sequences dropped, a backspace taking back the character before it."""
    text = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", data).decode("latin-1")
    lines, line = [], []
    for ch in text:
        if ch == "\n":
            lines.append("".join(line).rstrip())
            line = []
        elif ch == "\b":
            if line:
                line.pop()
        elif ch != "\r":
            line.append(ch)
    lines.append("".join(line).rstrip())
    return [l for l in lines if l.strip()]


class Console(board.BoardTest):
    def prepare(self):
        name = self._testMethodName
        if "password" in name:
            self.set_config("#F6PASSWORD", '"tiger-7"')
        if "read_status" in name:
            # Chatter becomes a moderated room: its messages wait for release.
            with open(self.path("ROOM.DAT"), "r+b") as f:
                f.seek(CHATTER * ROOM_RECORD + 2)
                flags_high = f.read(1)[0]
                f.seek(CHATTER * ROOM_RECORD + 2)
                f.write(bytes([flags_high | MODERATED_HIGH]))

    def start_on_terminal(self):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, 80, 0, 0))
        env = dict(os.environ, TERM="xterm", QVEL_CONSOLE_MIRROR=self.path("screen.txt"))
        env.pop("QVEL_HEADLESS", None)
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdin=slave,
                                      stdout=slave, stderr=slave, env=env)
        os.close(slave)
        self.master = master
        self.terminal_out = bytearray()   # everything the board drew on its terminal
        self.console_mark = 0
        # The terminal's output is read and dropped, so that the board never
        # waits on a full pseudo-terminal.
        self.drainer = threading.Thread(target=self.drain, daemon=True)
        self.drainer.start()

    def drain(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.terminal_out += chunk

    def stop_board(self):
        super().stop_board()
        try:
            os.close(self.master)
        except OSError:
            pass

    def console(self):
        try:
            with open(self.path("screen.txt"), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def status_row(self):
        rows = self.console().split("\n")
        return rows[ROWS - 1] if len(rows) >= ROWS else ""

    def status_fields(self):
        """The status line cut at its bars: user, device, carrier, speed,
        line, switches, chat, printer, request, user flags."""
        return self.status_row().split(BAR)

    def wait_screen(self, test, what, timeout=30):
        end = time.monotonic() + timeout
        while not test(self.console()):
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the console never showed %s\n%s" % (what, self.console()))
            time.sleep(0.1)

    def type_keys(self, keys):
        for k in keys:
            os.write(self.master, bytes([k]) if isinstance(k, int) else k)
            time.sleep(0.05)

    def test_caller_pages_the_sysop_and_they_chat(self):
        c = self.dial()
        self.register(c, "al", "alice-pw-1", "Alice")
        # Alice's terminal takes ANSI colours.
        c.send(".EC")
        c.expect("<Q> to save and quit.")
        c.send("E")
        c.expect("Terminal Emulation")
        c.expect("Change: ")
        c.send("Q")
        c.expect("Lobby>")   # the prompt is coloured now: "Lobby>" ESC[0m " "
        self.wait_screen(lambda s: "Alice" in self.status_row(), "the user on the status line")
        self.assertIn("CD", self.status_row())
        self.assertIn("Chat", self.status_row())

        c.send("C")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Ringing Sysop")
        self.wait_screen(lambda s: "RCht" in self.status_row(), "the caller's request")

        # A key at the console answers the ringing; the chat blurb takes it.
        # The sysop writes bright, the caller in the normal colour.
        self.type_keys(b" ")
        c.expect("chatting with the sysop")
        self.type_keys(b"hello")
        c.expect(BRIGHT + b"hello")
        c.send("hi there")
        c.expect(NORMAL + b"hi there")
        self.wait_screen(lambda s: "hi there" in s, "the caller's text")

        # A long run of words wraps at the caller's margin: the word that
        # reaches it is taken back and written again on the next line.
        words = ("the quick brown fox jumps over the lazy dog " * 3).split()
        self.type_keys(b"\r")
        start = len(c.data)
        self.type_keys(" ".join(words).encode())
        c.expect(words[-1][:-1])
        c.expect(words[-1][-1])
        lines = rendered(c.data[start:])
        self.assertGreater(len(lines), 1, c.transcript())
        self.assertLessEqual(max(len(l) for l in lines), 78, lines)
        self.assertEqual(words, " ".join(lines).split())

        c.send("\x1a")
        tail = c.expect("Lobby>")
        self.assertIn(NORMAL, tail[tail.rindex(words[-1].encode()):], c.transcript())
        self.wait_screen(lambda s: "RCht" not in self.status_row() and "Chat" in self.status_row(),
                         "the request cleared")

        # The sysop breaks in with F8 and ends the chat with Ctrl-Z himself.
        self.type_keys([F8])
        c.expect("chatting with the sysop")
        self.type_keys(b"bye now")
        c.expect(BRIGHT + b"bye now")
        self.type_keys(b"\x1a")
        c.expect("Lobby>")
        self.hang_up(c)

    def test_f10_opens_and_closes_the_key_box(self):
        self.wait_screen(lambda s: " messages " in s, "the start-up")
        self.type_keys([F10])
        self.wait_screen(lambda s: "Shutdown" in s and "Sysop Fn" in s, "the key box")
        rows = self.console().split("\n")
        self.assertIn("F1", rows[ROWS - 4])
        self.assertIn("F10", rows[ROWS - 3])
        self.type_keys([F10])
        self.wait_screen(lambda s: "Shutdown" not in s, "the box closed")

    def start_board(self):
        # A new start draws a new screen: the old mirror must not stand in
        # for it.
        for name in ("screen.txt", "screen.txt.new"):
            try:
                os.remove(self.path(name))
            except FileNotFoundError:
                pass
        self.start_on_terminal()

    def restart_board(self):
        self.stop_board()
        self.start_board()

    def trap(self):
        with open(self.path("trap.log"), "rb") as f:
            return f.read().decode("latin-1")

    def test_status_line_f5_and_f1_during_a_call(self):
        c = self.dial()
        self.register(c, "al", "alice-pw-1", "Alice")
        self.hang_up(c)
        self.stop_board()
        self.change_user_flags("Alice", {board.AIDE: True, PERMANENT: True, UNLISTED: True,
                                         NO_MAIL: True})
        self.restart_board()
        c = self.dial()
        self.login(c, "al", "alice-pw-1")
        c.expect("Lobby> ")
        self.wait_screen(lambda s: "Alice" in self.status_row(), "the user on the status line")
        f = self.status_fields()
        self.assertEqual(10, len(f), self.status_row())
        self.assertEqual("Alice", f[0].strip(SHADE))
        self.assertEqual((" Modem ", "CD", " 2400 baud", "E"), tuple(f[1:5]))
        # A T P U N S M (the two blanks after them pass the 80th column):
        # aide, permanent, unlisted and no mail.
        self.assertEqual("A" + SHADE + "PU" + SHADE * 2 + "M", f[9].rstrip()[:7])

        # F5: the console keyboard has the call; the caller's keys are not
        # taken, but he still sees what the board writes.
        self.type_keys([F5])
        self.wait_screen(lambda s: self.status_fields()[1:2] == ["Console"], "the console device")
        before = len(c.data)
        c.send("K")
        time.sleep(1)          # the key reaches the board, which drops it
        self.type_keys(b"T")
        c.expect("Confirm")
        answered = c.data[before:]
        self.assertIn(b"Terminate", answered, c.transcript())
        self.assertNotIn(b"Lobby>,", answered, c.transcript())   # no known-rooms list for his K
        self.type_keys(b"N")
        c.expect("Lobby> ")
        self.type_keys([F5])
        self.wait_screen(lambda s: self.status_fields()[1:2] == [" Modem "], "the modem device")
        c.send("T")
        c.expect("Confirm")
        c.send("N")
        c.expect("Lobby> ")

        # F1 drops the line: the caller is cut off, the board logs the end
        # and keeps the line down.
        self.type_keys([F1])
        c.expect_close(timeout=30)
        self.wait_line_free(1)
        self.wait_screen(lambda s: self.status_fields()[4:5] == ["D"], "the line down")
        self.assertIn("Carrier-Loss", self.trap())

    def test_console_password_locks_the_function_keys(self):
        self.wait_screen(lambda s: " messages " in s, "the start-up")
        self.wait_screen(lambda s: "\x0f" in self.status_fields()[5:6][0] if len(self.status_fields()) > 5 else False,
                         "the lock on the status line")
        # Locked: F10 does nothing; Alt-L asks for the password.
        self.type_keys([F10, alt("l")])
        self.wait_screen(lambda s: s.count("System Password") == 1, "the password question")
        self.assertNotIn("Shutdown", self.console())
        self.type_keys(b"lion-9\r")
        self.type_keys([F10, alt("l")])
        self.wait_screen(lambda s: s.count("System Password") == 2, "the question again")
        self.assertNotIn("Shutdown", self.console())
        # The password, its case ignored, lifts the lock.
        self.type_keys(b"TIGER-7\r")
        self.type_keys([F10])
        self.wait_screen(lambda s: "Shutdown" in s, "the key box")
        self.assertNotIn("\x0f", self.status_fields()[5])
        shown = self.console() + self.terminal_out.decode("latin-1")
        for typed in ("lion-9", "TIGER-7"):
            self.assertNotIn(typed, shown)

    def enter(self, c, room, text):
        """Enters a one-line message from the room prompt and saves it."""
        c.send("E")
        c.expect("Please enter message.")
        c.send(text + "\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Save buffer")
        c.expect(room + "> ")

    def status_counts(self, c):
        """The status display of the Read menu, its wrapped lines joined."""
        start = c.mark
        c.send(".RS")
        c.expect("characters received")
        c.expect("Lobby> ")
        return " ".join(c.data[start:].decode("latin-1").split())

    def expected_counts(self):
        """The kinds of the messages in MSG.DAT, as the table counts them:
        duplicates take the kind of their base, a moderated message counts
        while it is not released."""
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            stored = board.stored_messages(f.read())
        by_number = {m["number"]: m for m in stored}
        n = {"public": 1, "private": 0, "moderated": 0, "group": 0, "problem": 0}  # 1: the placeholder
        for m in stored:
            base = by_number.get(m["fields"].get("C"), m)
            fields = base["fields"]
            x = fields.get("X")
            if x == "Y":
                n["problem"] += 1
            elif x and m is base and not m["attr"] & 0x04:
                n["moderated"] += 1
            if "T" in fields:
                n["private"] += 1
            elif "G" in fields:
                n["group"] += 1
            else:
                n["public"] += 1
        return n

    def test_read_status_counts_for_a_user_an_aide_and_the_sysop(self):
        c = self.dial()
        self.register(c, "al", "alice-pw-1", "Alice")
        self.enter(c, "Lobby", "A plain public message.")
        c.send(".GChatter\r")
        c.expect("Chatter> ")
        self.enter(c, "Chatter", "Held until the sysop lets it through.")
        c.send(".GLobby\r")
        c.expect("Lobby> ")
        self.wait_screen(lambda s: "Alice" in self.status_row(), "the user on the status line")
        self.type_keys([alt("t")])   # she is a problem user from now on
        self.wait_screen(lambda s: self.status_fields()[9:10] and self.status_fields()[9][1] == "T",
                         "the problem-user flag")
        self.enter(c, "Lobby", "A problem user's message.")

        n = self.expected_counts()
        self.assertEqual((1, 1), (n["moderated"], n["problem"]), n)
        counts = ("There are a total of %(public)d public messages, %(private)d private messages, "
                  "%(moderated)d moderated messages, " % n)
        shown = self.status_counts(c)
        self.assertIn(counts + "and %(group)d group only messages" % n, shown)
        self.assertNotIn("problem user messages", shown)
        self.assertNotIn("Command line parameters", shown)
        self.assertNotIn("DOS version", shown)

        self.type_keys([SHIFT_F6])   # aide
        self.wait_screen(lambda s: self.status_fields()[9][:1] == "A", "the aide flag")
        shown = self.status_counts(c)
        self.assertIn(counts + "%(group)d group only messages, and %(problem)d problem user messages" % n,
                      shown)
        self.assertNotIn("Command line parameters", shown)

        self.type_keys([ALT_F6])     # and sysop
        self.wait_screen(lambda s: "S" in self.status_fields()[9], "the sysop flag")
        shown = self.status_counts(c)
        self.assertIn(counts + "%(group)d group only messages, and %(problem)d problem user messages" % n,
                      shown)
        self.assertIn("Command line parameters:", shown)
        self.assertIn("DOS version", shown)
        self.assertIn("bytes free system memory.", shown)
        self.hang_up(c)


if __name__ == "__main__":
    harness.main()
