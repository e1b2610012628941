"""The two scripted callers against a small telnet answerer of the test's
own: they must answer the offers like a client, decode IAC IAC and CR NUL,
escape what they send, and report an expectation that is not met."""

import socket
import subprocess
import threading

import harness
from caller import Caller, CallerError

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
OFFERS = bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0,
                IAC, DO, 34])   # the last one, LINEMODE, is to be refused


class Answerer:
    """Accepts one connection, sends the offers and a greeting, records
    everything the caller sends, and answers "echo:" lines."""

    def __init__(self, greeting, offers=OFFERS):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.got = b""
        self.greeting = greeting
        self.offers = offers
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        conn, _ = self.listener.accept()
        conn.sendall(self.offers + self.greeting)
        conn.settimeout(5)
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                self.got += chunk
                if b"bye" in self.got:
                    conn.sendall(b"\xff\xff" + b"end\r\x00")
                    break
        except socket.timeout:
            pass
        conn.close()

    def finish(self):
        self.thread.join(10)
        self.listener.close()


class CallerTest(harness.ScratchTest):
    def test_python_caller(self):
        # The answerer sends in text mode (no WILL BINARY), so its CR NUL is a
        # CR; it asks us for BINARY, so our CR goes out alone.
        a = Answerer(b"hello\r\x00world\r\n", OFFERS.replace(bytes([IAC, WILL, 0]), b""))
        c = Caller("127.0.0.1", a.port, timeout=5)
        c.expect("hello\rworld\r\n")
        c.send("\xffbye\r")
        c.expect("\xffend\r")
        c.expect_close()
        a.finish()
        replies = a.got
        self.assertNotIn(bytes([IAC, DO, 0]), replies)
        for want in ([IAC, DO, 1], [IAC, DO, 3], [IAC, WILL, 3], [IAC, WILL, 0],
                     [IAC, WONT, 34]):
            self.assertIn(bytes(want), replies, c.transcript())
        # In BINARY our CR goes out alone; 0xFF is doubled.
        self.assertIn(b"\xff\xffbye\r", replies)
        self.assertNotIn(b"bye\r\x00", replies)
        with self.assertRaises(CallerError):
            c.expect("never", timeout=0.2)

    def test_command_line_caller(self):
        a = Answerer(b"login: ")
        r = self.run_program("qvel_caller", "--timeout", "3000", "127.0.0.1", str(a.port),
                             "expect:login:", "send:bye\\r", "expect:\\xFFend")
        a.finish()
        self.assertExit(r, 0)
        self.assertIn(b">> bye\\x0D", r.out)
        b = Answerer(b"nothing here")
        r = self.run_program("qvel_caller", "--timeout", "300", "127.0.0.1", str(b.port),
                             "expect:login:")
        self.assertExit(r, 1)
        self.assertIn(b"expected \"login:\", not seen", r.out)
        b.listener.close()


if __name__ == "__main__":
    harness.main()
