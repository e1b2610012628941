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
import unittest

import board
import harness
from caller import Caller, CallerError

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

NODE2_TEXT = "Greetings from the second board."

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


class ConsoleTerminal:
    """The board on a pseudo-terminal as its console, its screen read from
    the mirror."""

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
        return harness.read_text(self.path("screen.txt"))

    def status_row(self):
        rows = self.console().split("\n")
        return rows[ROWS - 1] if len(rows) >= ROWS else ""

    def body_ends(self, text):
        """True when the screen above the status line ends in text (the
        question the board waits on)."""
        rows = self.console().split("\n")[:ROWS - 1]
        return "\n".join(r.rstrip() for r in rows).rstrip().endswith(text)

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

    def console_key_until(self, c, key, want, what):
        """Types key at the console until the caller sees want. Text the
        board is still writing looks for keys after each word, and a key
        such a look takes is its own, so the key is typed again."""
        for _ in range(5):
            self.type_keys(key)
            try:
                c.expect(want, timeout=3)
                return
            except CallerError:
                pass
        self.fail(what + "\n" + c.transcript())

    def sysop_chats(self, c, text):
        """The sysop types text into a chat that has just begun; the caller
        sees it bright. The chat blurb's looks may take the first key."""
        self.console_key_until(c, text[:1], BRIGHT + text[:1], "the chat never showed the sysop's key")
        self.type_keys(text[1:])
        c.expect(text[1:])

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

class Console(ConsoleTerminal, board.BoardTest):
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
        self.console_key_until(c, b" ", b"with Ctrl-Z.", "the ringing was never answered")
        self.sysop_chats(c, b"hello")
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
        # Keys typed while the chat blurb is still going out are the
        # blurb's own (jump, next, pause, stop): the sysop waits for its end.
        # The caller sees its end a moment before the board has made its
        # last look for keys, so sysop_chats repeats a first key it took.
        self.type_keys([F8])
        c.expect("with Ctrl-Z.")
        self.sysop_chats(c, b"bye now")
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

        # F1 drops the line: the caller is cut off and the board logs the
        # end (the lost carrier makes the modem ready again, as after any
        # call).
        self.type_keys([F1])
        c.expect_close(timeout=30)
        self.wait_line_free(1)
        self.assertIn("Carrier-Loss", self.trap())
        # With nobody on, F1 keeps the line down: the status line says so and
        # the modem greets nobody.
        self.type_keys([F1])
        self.wait_screen(lambda s: self.status_fields()[4:5] == ["D"], "the line down")
        refused = Caller("127.0.0.1", self.port, timeout=10)
        end = time.monotonic() + 5
        while not refused.closed and time.monotonic() < end:
            refused.poll(0.2)
        self.assertNotIn(b"Welcome", refused.data, refused.transcript())
        refused.close()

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
        c.expect("Use an empty line to end.")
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


class DialOut(ConsoleTerminal, board.BoardTest):
    """The second demonstration board answers on a port of its own; the
    first board's modem reaches it through a #DIAL entry, and the sysop
    calls it from the dial-out terminal, logs in by hand as the first
    board's node account there and runs an exchange with Ctrl-N."""

    def prepare(self):
        self.port2 = board.free_port()
        with open(self.path("node2", "MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port2)
        with open(self.path("MODEM.VEL"), "a") as f:
            f.write("#DIAL 5552 127.0.0.1 %d\n" % self.port2)
        # Lobby is shared by both boards, and the second board's callers are
        # net users, whose messages there go out without moderation.
        # The second board makes its data files at a first run of its own;
        # its tables are then made again from them.
        self.set_config("#USER", "PERMANENT NETWORK", home="node2")
        self.run_node2("-v")
        for home in ("", "node2"):
            with open(self.path(home, "ROOM.DAT"), "r+b") as f:
                f.seek(1)
                flags = f.read(1)[0]
                f.seek(1)
                f.write(bytes([flags | 0x80]))
        self.run_node2("-c", "-v")
        self.start_node2()
        self.addCleanup(self.stop_node2)
        # A user of the second board leaves a message in its Lobby, which
        # the two boards share; the first board's account there gets the
        # Node flag.
        # The node account comes first: an exchange sends what is new to it.
        c = self.dial_node2()
        self.register(c, "db", "netpass1", "Demo Board")
        self.hang_up_node2(c)
        c = self.dial_node2()
        self.register(c, "nn", "nina-pw-1", "Nina")
        c.send("E")
        c.expect("Use an empty line to end.")
        c.send(NODE2_TEXT + "\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Lobby> ")
        self.hang_up_node2(c)
        self.stop_node2()
        self.change_user_flags("Demo Board", {board.NODE: True}, home="node2")
        self.start_node2()

    def run_node2(self, *args):
        env = dict(os.environ, QVEL_HEADLESS="1")
        subprocess.run([harness.program("qvel")] + list(args), cwd=self.path("node2"), env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)

    def start_node2(self):
        out = open(self.path("node2", "console.out"), "ab")
        self.node2_mark = os.path.getsize(self.path("node2", "console.out"))
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.node2 = subprocess.Popen([harness.program("qvel")], cwd=self.path("node2"),
                                      stdout=out, stderr=subprocess.STDOUT, env=env)
        out.close()

    def stop_node2(self):
        harness.stop_process(self.node2)

    def node2_console(self):
        with open(self.path("node2", "console.out"), "rb") as f:
            return f.read()[self.node2_mark:].decode("latin-1")

    def dial_node2(self):
        end = time.monotonic() + 60
        while " messages " not in self.node2_console():
            if time.monotonic() > end or self.node2.poll() is not None:
                self.fail("the second board never came up\n" + self.node2_console())
            time.sleep(0.2)
        c = board.settled_call(self.port2, end, lambda: True)
        if c is None:
            self.fail("the second board's modem never answered\n" + self.node2_console())
        self.addCleanup(c.close)
        return c

    def hang_up_node2(self, c):
        """Ends a call to the second board and waits until it has seen the
        call end, as hang_up does for the first."""
        losses = self.node2_trap().count("Carrier-Loss") + 1
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        end = time.monotonic() + 30
        while self.node2_trap().count("Carrier-Loss") < losses:
            if time.monotonic() > end:
                self.fail("the second board never saw the call end\n" + self.node2_console())
            time.sleep(0.2)

    def node2_trap(self):
        return harness.read_text(self.path("node2", "trap.log"))

    def dial_second_board(self):
        """From the console, logged in as the node account: the dial-out
        terminal, the number dialled, the login typed by hand."""
        # The first board's account for the second board, under whose name
        # the exchange finds the node's block.
        c = self.dial()
        self.register(c, "sb", "netpass2", "Second Board")
        self.hang_up(c)

        # The sysop logs in at the console under that account.
        self.type_keys([F5])
        self.wait_screen(lambda s: self.status_fields()[1:2] == ["Console"], "the console device")
        self.type_keys(b"L")
        self.wait_screen(lambda s: self.body_ends("initials:"), "the login")
        self.type_keys(b"sb\r")
        self.wait_screen(lambda s: self.body_ends("password:"), "the password question")
        self.type_keys(b"netpass2\r")
        self.wait_screen(lambda s: "Second Board" in self.status_row(), "the sysop logged in")
        end = time.monotonic() + 30
        while not self.body_ends("Lobby>"):
            if self.body_ends("or S>"):     # a full screen waits for Enter
                self.type_keys(b"\r")
            if time.monotonic() > end:
                self.fail("the console never showed the room prompt\n" + self.console())
            time.sleep(0.2)

        # With no caller on the line the chat key opens the dial-out
        # terminal; the modem dials the second board through #DIAL.
        self.type_keys([F8])
        self.wait_screen(lambda s: "Now in dial out mode" in s, "the dial-out terminal")
        self.type_keys(b"ATDT5552\r")
        self.wait_screen(lambda s: "Second Board" in s and self.body_ends("initials:"),
                         "the second board's login text", timeout=60)
        self.type_keys(b"db\r")
        self.wait_screen(lambda s: self.body_ends("password:"), "its password question")
        self.type_keys(b"netpass1\r")
        self.wait_screen(lambda s: "Sending mail file" in self.node2_console(), "the second board's exchange")

    def test_dial_out_reaches_the_second_board_and_ctrl_n_exchanges(self):
        self.dial_second_board()
        self.type_keys(b"\x0e")      # Ctrl-N
        self.check_exchange()
        self.type_keys(b"\x11")      # Ctrl-Q
        self.wait_screen(lambda s: self.body_ends("Lobby>"), "the room prompt again")

    def check_exchange(self):
        """The message from the second board's Lobby arrives in ours."""
        end = time.monotonic() + 90
        while True:
            with open(self.path("msgs", "MSG.DAT"), "rb") as f:
                if any(m["text"].strip() == NODE2_TEXT and m["room"] == 0
                       for m in board.stored_messages(f.read())):
                    return
            if time.monotonic() > end:
                with open(self.path("trap.log"), "rb") as f:
                    trap = f.read().decode("latin-1")
                self.fail("the exchange brought nothing\n%s\n--- trap file\n%s\n--- second board\n%s" %
                          (self.console(), trap[-3000:], self.node2_console()))
            time.sleep(0.5)


if __name__ == "__main__":
    harness.main()
