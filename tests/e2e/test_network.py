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


class PassOn(unittest.TestCase):
    """A chain 1-2-3 where node 1 knows node 3 only through its route via
    node 2: node 2 passes the mail on without storing it."""

    def test_mail_for_the_far_end_is_passed_on_once(self):
        net = netharness.Network(3)
        self.addCleanup(net.close)
        net.route(1, 3, 2)
        net.build()
        n1, n2, n3 = net.nodes[1], net.nodes[2], net.nodes[3]
        for node in (n3, n1):
            node.start()
            c = node.visit("us", "userpw", "User %02d" % node.i)
            if node is n1:
                node.write_mail(c, "User 03 @ Node 03", "Over the hill")
            node.leave(c)
            node.stop()
        with open(n1.path("node02.mai"), "rb") as f:
            self.assertIn(b"Over the hill", f.read())

        def exchange(caller, answerer):
            caller.set_events([answerer.i])
            answerer.start()
            try:
                self.assertEqual(0, caller.call(), caller.last)
            finally:
                answerer.stop()
            self.assertIn("Networked with", caller.last)

        exchange(n1, n2)
        self.assertEqual([], texts(n2, "Over the hill"))
        with open(n2.path("node03.mai"), "rb") as f:
            self.assertIn(b"Over the hill", f.read())
        exchange(n2, n3)
        got = texts(n3, "Over the hill")
        self.assertEqual(1, len(got), n2.last)
        f = got[0]["fields"]
        self.assertEqual(MAIL, got[0]["room"])
        self.assertEqual(("User 01", "User 03", "Node 01", "Node 03", "Node 01!Node 02"),
                         (f.get("A"), f.get("T"), f.get("O"), f.get("Z"), f.get("P")), f)
        # Another round along the chain brings no second copy.
        exchange(n1, n2)
        exchange(n2, n3)
        self.assertEqual(1, len(texts(n3, "Over the hill")))
        self.assertEqual([], texts(n2, "Over the hill"))


class BrokenCall(unittest.TestCase):
    """A call cut in the middle by a relay between the nodes: neither side
    keeps anything of it, and the next call delivers everything once."""

    def files(self, node):
        out = {}
        for name in ("node%02d.mai" % (3 - node.i), "msgs/MSG.DAT"):
            try:
                with open(node.path(name), "rb") as f:
                    out[name] = f.read()
            except FileNotFoundError:
                out[name] = None
        return out

    # Where the relay cuts, in bytes of both directions together: in the
    # login, in each of the transfers, and a few bytes before the end of a
    # whole exchange of these messages (about 2500 bytes).
    CUTS = (400, 900, 1400, 1900, 2300, 2450, 2500)

    def test_cut_calls_change_nothing_and_the_next_call_delivers_once(self):
        net = netharness.Network(2)
        self.addCleanup(net.close)
        proxy = net.proxy(2)
        net.build()
        n1, n2 = net.nodes[1], net.nodes[2]
        for node in (n1, n2):
            other = 3 - node.i
            node.start()
            c = node.visit("us", "userpw", "User %02d" % node.i)
            node.post(c, "Room news from %d" % node.i)
            node.write_mail(c, "User %02d @ Node %02d" % (other, other), "Letter from %d" % node.i)
            node.leave(c)
            node.stop()
        before = (self.files(n1), self.files(n2))
        for cut in self.CUTS:
            with self.subTest(cut=cut):
                proxy.cut_after(cut)
                n2.start()
                try:
                    n1.run("-v")
                finally:
                    n2.stop()
                self.assertTrue(proxy.cut, "the exchange ended before byte %d" % cut)
                self.assertNotIn("Networked with", n1.last)
                self.assertEqual(before, (self.files(n1), self.files(n2)), n1.last)

        for _ in range(2):
            n2.start()
            try:
                self.assertEqual(0, n1.call(), n1.last)
            finally:
                n2.stop()
            self.assertIn("Networked with", n1.last)
            for node, other in ((n1, 2), (n2, 1)):
                self.assertEqual(1, len(texts(node, "Room news from %d" % other)), node.i)
                self.assertEqual(1, len(texts(node, "Letter from %d" % other, MAIL)), node.i)


if __name__ == "__main__":
    harness.main()
