"""Mail passed on along a chain, and calls cut in the middle by a relay
between the nodes (each in a file of its own run: the cut calls wait out
their time-outs)."""

import unittest

import harness
import netharness
from test_network import MAIL, texts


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
    """A call cut in the middle by a relay between the nodes: what came
    whole before the cut is stored, what a side sent stays in its mail file
    unless the other side has it, nothing is stored twice, and the next call
    delivers the rest once."""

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
        proxy, n1, n2 = netharness.relayed_pair(self)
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
                after = (self.files(n1), self.files(n2))
                for node, other in ((n1, n2), (n2, n1)):
                    mine = "node%02d.mai" % other.i
                    got = len(texts(other, "Letter from %d" % node.i, MAIL))
                    self.assertLessEqual(got, 1, n1.last)
                    self.assertLessEqual(len(texts(other, "Room news from %d" % node.i)), 1)
                    # The letter waits in the mail file as it was, or the
                    # other side has it.
                    kept = after[node.i - 1][mine] == before[node.i - 1][mine]
                    self.assertTrue(kept or got == 1, (node.i, n1.last))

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
