"""A board whose line cannot be had: its TCP port is held by another
program (a board started twice, say). The board says so on the console and
in the trap file, naming the port and the system's reason, runs on, and
answers callers once the port is free."""

import re
import socket
import time

import board
import harness


class TakenPort(board.BoardTest):
    def prepare(self):
        # The other program holds the port before the board starts.
        self.holder = socket.socket()
        self.holder.bind(("127.0.0.1", self.port))
        self.holder.listen(1)
        self.addCleanup(self.holder.close)

    def wait_for(self, what, text_of, timeout=60):
        end = time.monotonic() + timeout
        while not re.search(what, text_of()):
            self.assertIsNone(self.board.poll(), "the board ended\n" + self.console()[-3000:])
            if time.monotonic() > end:
                self.fail("never saw %r\n%s" % (what, text_of()[-3000:]))
            time.sleep(0.1)

    def trap(self):
        with open(self.path("trap.log"), "rb") as f:
            return f.read().decode("latin-1")

    def test_taken_port_is_told_and_answered_once_free(self):
        told = (r"Line not open: COM1 TCP 127\.0\.0\.1 port %d: Address already in use"
                % self.port)
        self.wait_for(told, self.console)
        self.wait_for(r"\d\d:\d\d:\d\d:  " + told, self.trap)
        self.assertIsNone(self.board.poll())

        self.holder.close()
        c = self.answered_call(timeout=30)
        self.register(c, "lt", "taken1", "Line Taker")
        self.hang_up(c)

        trap = self.trap()
        # Told once, however many tries the board made meanwhile.
        self.assertEqual(1, len(re.findall(told, trap)), trap)
        self.assertEqual(1, trap.count("Line open: COM1"), trap)
        self.assertLess(trap.find("Line open"), trap.find("Carrier-Detect"), trap)
        self.assertIsNone(board.trap_step_back(trap), trap)


if __name__ == "__main__":
    harness.main()
