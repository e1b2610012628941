"""Larger networks: a chain and a star, a Lobby message followed until it
has reached every node once.

Both run 5 nodes by default; QVEL_NET_SIZE=10 runs the full size (about
two minutes each on an idle machine)."""

import os
import unittest

import harness
import netharness

SIZE = int(os.environ.get("QVEL_NET_SIZE", "5"))


def copies(node, text):
    return sum(text in m["text"] for m in node.messages())


def post_on(node, text):
    node.start()
    try:
        c = node.visit("us", "userpw", "User %02d" % node.i)
        node.post(c, text)
        node.leave(c)
    finally:
        node.stop()


class Shapes(unittest.TestCase):
    def calls(self, net, pairs):
        """One phase: each caller calls its answerers, all at once; no node
        is in two pairs, so no modem is ever busy."""
        answerers = sorted({a for _, peers in pairs for a in peers})
        for a in answerers:
            net.nodes[a].start()
        try:
            for caller, peers in pairs:
                net.nodes[caller].set_events(peers)
            codes = netharness.parallel([net.nodes[c].call for c, _ in pairs])
        finally:
            for a in answerers:
                net.nodes[a].stop()
        for (caller, peers), code in zip(pairs, codes):
            node = net.nodes[caller]
            self.assertEqual(0, code, node.last)
            self.assertEqual(len(peers), node.last.count("Networked with"), node.last)

    def test_chain_carries_a_message_to_the_far_end_once(self):
        """A message hops one link per exchange. The links are called in
        two alternating phases (1-2, 3-4 ... then 2-3, 4-5 ...), so that no
        node is called twice at once; a message from node 1 takes link k in
        phase k and reaches node N after N - 1 phases. One more round of
        both phases must bring no second copy anywhere."""
        net = netharness.Network(SIZE)
        self.addCleanup(net.close)
        net.build()
        text = "Down the line"
        post_on(net.nodes[1], text)
        odd = [(i, [i + 1]) for i in range(1, SIZE, 2)]
        even = [(i, [i + 1]) for i in range(2, SIZE, 2)]
        for phase in range(SIZE - 1 + 2):
            self.calls(net, odd if phase % 2 == 0 else even)
            if phase == SIZE - 2:
                self.assertEqual(1, copies(net.nodes[SIZE], text))
        for node in net.nodes.values():
            self.assertEqual(1, copies(node, text), node.name)

    def test_star_spreads_a_leaf_message_to_every_leaf_once(self):
        """The centre calls its leaves in turn, the writer last: the first
        round brings the message to the centre, the second to every other
        leaf; the writer gets no copy of its own back."""
        net = netharness.Network(SIZE, shape="star")
        self.addCleanup(net.close)
        net.build()
        text = "From the edge"
        post_on(net.nodes[SIZE], text)
        leaves = list(range(2, SIZE + 1))
        self.calls(net, [(1, leaves)])
        self.assertEqual(1, copies(net.nodes[1], text))
        self.calls(net, [(1, leaves)])
        for node in net.nodes.values():
            self.assertEqual(1, copies(node, text), node.name)


if __name__ == "__main__":
    harness.main()
