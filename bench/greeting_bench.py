"""How long a caller waits for the board's first word: from the moment his
TCP connection to the built-in modem is made to the first byte of the
greeting (telnet negotiation does not count), over a number of calls to
one running demo board, beside a plain TCP connect-and-first-byte to a
listener of this script in the same run.

The greeting itself waits 100 ms before it says anything (a modem of the
time needed that moment after CONNECT); everything above that is the
board's own wait. The demo's #MODSETUP sets S0=1, so the modem answers at
its first ring, which comes the moment the call is taken.

Two kinds of caller are timed: one that never answers the modem's telnet
offers (as a raw client, or any that is slow to answer), whose figure is
the board's own, and an ordinary telnet client, whose answers reach the
board as traffic on the line.

    cd bench && QVEL_BIN=../build python3 greeting_bench.py

QVEL_GREETING_CALLS sets the number of calls (default 10). The medians
and every single figure are printed; the exit status is 0 either way
(this is a measurement, not a test)."""

import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import board  # noqa: E402
from caller import Caller  # noqa: E402

CALLS = int(os.environ.get("QVEL_GREETING_CALLS", "10"))
# What the greeting shows first: the "hello" blurb, then the welcome line.
GREETING = b"Welcome to"


def plain_first_byte(calls):
    """Milliseconds from connect to the first byte, a listener that writes
    one byte to every connection it accepts."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]

    def serve():
        for _ in range(calls):
            conn, _ = listener.accept()
            conn.sendall(b"x")
            conn.close()

    t = threading.Thread(target=serve, daemon=True)
    t.start()
    figures = []
    for _ in range(calls):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        connected = time.monotonic()
        s.recv(1)
        figures.append((time.monotonic() - connected) * 1000)
        s.close()
    t.join(timeout=10)
    listener.close()
    return figures


class SilentCaller(Caller):
    """Reads the telnet stream but answers none of the offers."""

    def _reply(self, verb, opt):
        pass


class GreetingBench(board.BoardTest):
    def call_once(self, kind):
        """One call: connect, wait for the first greeting byte and the
        welcome line, hang up by closing. Returns (first byte, welcome) in
        milliseconds from the connect."""
        c = kind("127.0.0.1", self.port, timeout=30)
        connected = time.monotonic()
        first = None
        end = connected + 30
        while GREETING not in c.data and not c.closed and time.monotonic() < end:
            c.poll(0.05)
            if first is None and c.data:
                first = time.monotonic()
        welcome = time.monotonic()
        text = c.data
        c.close()
        if GREETING not in text:
            self.fail("no greeting\n" + c.transcript())
        if b"BUSY" in text[:20]:
            self.fail("the modem was busy\n" + c.transcript())
        return (first - connected) * 1000, (welcome - connected) * 1000

    def test_connect_to_greeting(self):
        # The first call, made once the board is up, also waits for the
        # board's start-up; it is made and not counted.
        c = self.dial()
        c.expect("Welcome to", timeout=30)
        c.close()
        ended = 1
        self.wait_line_free(ended)
        figures = {}
        for name, kind in (("silent caller", SilentCaller), ("telnet caller", Caller)):
            firsts, welcomes = [], []
            for _ in range(CALLS):
                first, welcome = self.call_once(kind)
                firsts.append(first)
                welcomes.append(welcome)
                ended += 1
                # Dropped by the caller: the board rides out its two seconds
                # of carrier rule, then makes the modem ready again.
                self.wait_line_free(ended)
            figures[name] = (firsts, welcomes)
        plain = plain_first_byte(CALLS)
        print()
        print("calls: %d of each kind" % CALLS)
        print("plain TCP connect to first byte, median: %.2f ms" % statistics.median(plain))
        for name, (firsts, welcomes) in figures.items():
            print("%s: connect to first greeting text, median: %.1f ms; to \"Welcome to\": %.1f ms"
                  % (name, statistics.median(firsts), statistics.median(welcomes)))
            print("  each call (ms): " + " ".join("%.0f" % f for f in firsts))
        print("each plain call (ms): " + " ".join("%.2f" % f for f in plain))
        sys.stdout.flush()


if __name__ == "__main__":
    board.harness.main()
