"""Two and more installations exchanging a shared room over the telnet
modem by ZMODEM, each call run with -v."""

import re
import unittest

import harness
import netharness
from caller import Caller


def post(node, text):
    """A new user of the node enters a message in Lobby."""
    import board
    c = Caller("127.0.0.1", node.port, timeout=30)
    try:
        helper = board.BoardTest.__new__(board.BoardTest)
        board.BoardTest.register(helper, c, "us", "userpw", "User %02d" % node.i)
        c.send("E")
        c.expect(">")
        c.send(text + "\r\r")
        c.expect("Lobby>", timeout=30) if False else None
        c.expect("ave", timeout=30)
        c.send("S")
        c.expect("Lobby>", timeout=30)
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
    except Exception:
        print(c.transcript())
        raise
    finally:
        c.close()


class TwoNodes(unittest.TestCase):
    def setUp(self):
        self.net = netharness.Network(2)
        self.addCleanup(self.net.close)
        self.net.build()

    def test_room_message_travels_both_ways_once(self):
        n1, n2 = self.net.nodes[1], self.net.nodes[2]
        n1.start()
        post(n1, "Hello from the first node")
        n1.stop()
        n2.start()
        post(n2, "Hello from the second node")
        self.assertEqual(0, n1.call(), n1.last)
        n2.stop()
        texts1 = [m["text"] for m in n1.messages()]
        texts2 = [m["text"] for m in n2.messages()]
        self.assertTrue(any("Hello from the second node" in t for t in texts1), n1.last)
        self.assertTrue(any("Hello from the first node" in t for t in texts2), n2.console())
        self.assertIn("Networked with", n1.last)
        # Both sides incorporated: one new message in Lobby each.
        row = re.compile(r"Lobby +(\d+) +(\d+) +(\d+)")
        self.assertEqual([("1", "0", "0")], row.findall(n1.last), n1.last)
        self.assertEqual([("1", "0", "0")], row.findall(n2.console()), n2.console())
        # A second exchange brings nothing new.
        n2.start()
        self.assertEqual(0, n1.call(), n1.last)
        n2.stop()
        self.assertIn("Networked with", n1.last)
        self.assertEqual([("0", "0", "0")], row.findall(n1.last), n1.last)
        self.assertEqual(1, sum("Hello from the second node" in m["text"] for m in n1.messages()))
        self.assertEqual(1, sum("Hello from the first node" in m["text"] for m in n2.messages()))


if __name__ == "__main__":
    harness.main()
