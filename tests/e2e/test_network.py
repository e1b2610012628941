"""Two installations exchanging a shared room and private mail over the
telnet modem by ZMODEM, each call run with -v."""

import re
import unittest

import harness
import netharness

MAIL = 1   # the Mail room's number
ROW = re.compile(r"Lobby +(\d+) +(\d+) +(\d+)")


def texts(node, part, room=None):
    return [m for m in node.messages()
            if part in m["text"] and (room is None or m["room"] == room)]


class TwoNodes(unittest.TestCase):
    def setUp(self):
        self.net = netharness.Network(2)
        self.addCleanup(self.net.close)
        self.net.build()
        self.n1, self.n2 = self.net.nodes[1], self.net.nodes[2]

    def exchange(self):
        """Node 1 calls node 2 once; both sides' output is returned."""
        self.n2.start()
        mark = len(self.n2.console())
        try:
            self.assertEqual(0, self.n1.call(), self.n1.last)
        finally:
            self.n2.stop()
        self.assertIn("Networked with", self.n1.last)
        return self.n1.last, self.n2.console()[mark:]

    def test_room_message_travels_both_ways_once(self):
        n1, n2 = self.n1, self.n2
        n1.start()
        c = n1.visit("us", "userpw", "User 01")
        n1.post(c, "Hello from the first node")
        n1.leave(c)
        n1.stop()
        n2.start()
        c = n2.visit("us", "userpw", "User 02")
        n2.post(c, "Hello from the second node")
        n2.leave(c)
        n2.stop()
        out1, out2 = self.exchange()
        self.assertEqual(1, len(texts(n1, "Hello from the second node")), out1)
        self.assertEqual(1, len(texts(n2, "Hello from the first node")), out2)
        # Both sides incorporated: one new message in Lobby each.
        self.assertEqual([("1", "0", "0")], ROW.findall(out1), out1)
        self.assertEqual([("1", "0", "0")], ROW.findall(out2), out2)
        # A second exchange brings nothing new.
        out1, out2 = self.exchange()
        self.assertEqual([("0", "0", "0")], ROW.findall(out1), out1)
        self.assertEqual([("0", "0", "0")], ROW.findall(out2), out2)
        self.assertEqual(1, len(texts(n1, "Hello from the second node")))
        self.assertEqual(1, len(texts(n2, "Hello from the first node")))
