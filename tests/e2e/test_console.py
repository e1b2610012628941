"""The sysop at the board's own terminal: the board runs on a pseudo-terminal
as its console (keys are written to it the way a terminal sends them), and
the console's screen is read from the mirror file the board keeps of it. A
caller pages the sysop, the status line shows the request, the sysop
answers at the keyboard, the two chat, and Ctrl-Z brings the caller back to
the room prompt. F10 opens and closes the key help box."""

import fcntl
import os
import pty
import struct
import subprocess
import termios
import threading
import time

import board
import harness

F10 = b"\x1b[21~"
ROWS = 25


class Console(board.BoardTest):
    def start_board(self):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, 80, 0, 0))
        env = dict(os.environ, TERM="xterm", QVEL_CONSOLE_MIRROR=self.path("screen.txt"))
        env.pop("QVEL_HEADLESS", None)
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdin=slave,
                                      stdout=slave, stderr=slave, env=env)
        os.close(slave)
        self.master = master
        self.console_mark = 0
        # The terminal's output is read and dropped, so that the board never
        # waits on a full pseudo-terminal.
        self.drainer = threading.Thread(target=self.drain, daemon=True)
        self.drainer.start()

    def drain(self):
        while True:
            try:
                if not os.read(self.master, 4096):
                    return
            except OSError:
                return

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
        self.wait_screen(lambda s: "Alice" in self.status_row(), "the user on the status line")
        self.assertIn("CD", self.status_row())
        self.assertIn("Chat", self.status_row())

        c.send("C")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Ringing Sysop")
        self.wait_screen(lambda s: "RCht" in self.status_row(), "the caller's request")

        # A key at the console answers the ringing; the chat blurb takes it.
        self.type_keys(b" ")
        c.expect("chatting with the sysop")
        self.type_keys(b"hello")
        c.expect("hello")
        c.send("hi there")
        self.wait_screen(lambda s: "hi there" in s, "the caller's text")
        c.send("\x1a")
        c.expect("Lobby>")
        self.wait_screen(lambda s: "RCht" not in self.status_row() and "Chat" in self.status_row(),
                         "the request cleared")
        # The Read menu's status display, as a plain user sees it.
        start = c.mark
        c.send(".RS")
        c.expect("Running Version 41x")
        c.expect("and 0 group only messages")
        c.expect("characters received")
        shown = c.expect("Lobby>")[start:]
        self.assertNotIn(b"problem user messages", shown)
        self.assertNotIn(b"Command line parameters", shown)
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


if __name__ == "__main__":
    harness.main()
