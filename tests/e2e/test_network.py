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

    def test_mail_both_ways_once_and_a_bounce_for_an_unknown_user(self):
        n1, n2 = self.n1, self.n2
        n2.start()
        c = n2.visit("us", "userpw", "User 02")
        n2.write_mail(c, "User 01 @ Node 01", "From two to one")
        n2.leave(c)
        n2.stop()
        n1.start()
        c = n1.visit("us", "userpw", "User 01")
        n1.write_mail(c, "User 02 @ Node 02", "From one to two")
        n1.write_mail(c, "Nobody @ Node 02", "Lost letter")
        n1.leave(c)
        n1.stop()
        sent = texts(n1, "From one to two")[0]

        out1, out2 = self.exchange()
        got = texts(n2, "From one to two")
        self.assertEqual(1, len(got), out2)
        m = got[0]
        self.assertEqual(MAIL, m["room"])
        f = m["fields"]
        self.assertEqual(("User 01", "User 02", "Node 01", "Node 02"),
                         (f.get("A"), f.get("T"), f.get("O"), f.get("Z")), f)
        self.assertEqual(sent["number"], f.get("S"), f)      # the source id is its number there
        self.assertEqual("Node 01", f.get("P"), f)
        self.assertEqual(sent["fields"]["D"], f.get("D"), f)
        back = texts(n1, "From two to one")
        self.assertEqual(1, len(back), out1)
        self.assertEqual(("User 02", "User 01", "Node 02"),
                         (back[0]["fields"].get("A"), back[0]["fields"].get("T"),
                          back[0]["fields"].get("O")))
        # The letter for nobody is not stored at node 2; its bounce waits in
        # node 2's mail file for node 1.
        self.assertEqual([], texts(n2, "Lost letter"))
        self.assertEqual([], texts(n2, "No 'Nobody' user found"))
        with open(n2.path("node01.mai"), "rb") as f:
            self.assertIn(b"No 'Nobody' user found on Node 02", f.read())

        out1, out2 = self.exchange()
        self.assertEqual(1, len(texts(n2, "From one to two")), out2)
        self.assertEqual(1, len(texts(n1, "From two to one")), out1)
        bounced = texts(n1, "No 'Nobody' user found on Node 02.")
        self.assertEqual(1, len(bounced), out1)
        b = bounced[0]
        self.assertEqual(MAIL, b["room"])
        self.assertEqual(("Node 02", "User 01", "Node 02", "Node 01"),
                         (b["fields"].get("A"), b["fields"].get("T"), b["fields"].get("O"),
                          b["fields"].get("Z")), b["fields"])
        self.assertIn("1 new message(s)", out1)
        self.assertIn("0 new message(s)", out2)


if __name__ == "__main__":
    harness.main()
