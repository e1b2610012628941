"""Exchanges broken at their most awkward moments, one pair of boards kept
through the whole series: the caller's very last ZMODEM bytes lost, the
answering board killed in the middle, a cut inside the answerer's mail
file and a cut right after the caller's last ZFIN. After each broken call a
whole one follows; then every post and every letter written so far is
stored exactly once on the board it was meant for, counted in MSG.DAT by
the independent reader, and nothing is left waiting in a mail file."""

import os
import re
import signal
import unittest

import formats
import harness
import netharness

MAIL = 1   # the Mail room's number
ZFIN = b"**\x18B0800000000022d\r\x8a"   # the hex header ending a session


def texts(node, part, room=None):
    with open(node.path("msgs", "MSG.DAT"), "rb") as f:
        ring = formats.ring_messages(f.read())
    return [m for m in ring
            if m.text is not None and part.encode() in m.text and (room is None or m.room == room)]


def caller_oo(k):
    """Cuts the caller's stream just before the "OO" that closes its k-th
    send: the other side has had every byte of the session but that. The
    line stays up a moment longer, long enough for the caller's protocol to
    end as if all went well."""
    def decide(to_node, passed, data):
        if not to_node:
            return None
        full = passed + data
        ends = [m.end() for m in re.finditer(re.escape(ZFIN + b"OO"), full)]
        if len(ends) >= k and ends[k - 1] - 2 >= len(passed):
            return ends[k - 1] - 2 - len(passed), 2
        return None
    return decide


def after_last_zfin(to_node, passed, data):
    """Cuts as soon as the caller's ZFIN of its last send (the second after
    its second closed send) has passed: the answer never comes back."""
    if not to_node:
        return None
    full = passed + data
    sends = [m.end() for m in re.finditer(re.escape(ZFIN + b"OO"), full)]
    if len(sends) < 2:
        return None
    later = [m.end() for m in re.finditer(re.escape(ZFIN), full) if m.start() >= sends[1]]
    if len(later) >= 2 and later[1] >= len(passed):
        return later[1] - len(passed)
    return None


def inside(text):
    """Cuts the node's stream in the middle of the given text."""
    needle = text.encode()

    def decide(to_node, passed, data):
        if to_node:
            return None
        at = (passed + data).find(needle)
        if at < 0:
            return None
        return max(0, at + len(needle) // 2 - len(passed))
    return decide


class ExactlyOnce(unittest.TestCase):
    def test_every_post_and_letter_arrives_once_whatever_breaks(self):
        proxy, n1, n2 = netharness.relayed_pair(self)
        n2.start()
        written = []

        def write(tag):
            """A post in the shared room and a letter to the other board's
            user, on both boards."""
            for node in (n1, n2):
                other = 3 - node.i
                if node is n1:
                    node.start()
                c = node.visit("us", "userpw", None if written else "User %02d" % node.i)
                node.post(c, "Post %s from %d" % (tag, node.i))
                node.write_mail(c, "User %02d @ Node %02d" % (other, other),
                                "Letter %s from %d" % (tag, node.i))
                node.leave(c)
                if node is n1:
                    node.stop()
            written.append(tag)

        def n2_finished(served):
            n2.wait_for(lambda: n2.trap_count(n1.served_pattern()) > served,
                        "finished the broken call", board=True)

        def broken(decide, kill=False):
            served = n2.trap_count(n1.served_pattern())
            proxy.cut_when(decide)
            n1.set_events([2])
            n1.run("-v")
            if kill:
                self.assertEqual(-signal.SIGKILL, n2.proc.wait(timeout=30), n1.last)
                n2.proc = None
                n2.start()
            else:
                self.assertTrue(proxy.cut, n1.last)
                n2_finished(served)

        def whole():
            n1.set_events([2])
            self.assertEqual(0, n1.call(), n1.last)
            self.assertIn('Networked with "Node 02"', n1.last)

        def check(when):
            for node, other in ((n1, 2), (n2, 1)):
                for tag in written:
                    for what, room in (("Post", None), ("Letter", MAIL)):
                        part = "%s %s from %d" % (what, tag, other)
                        self.assertEqual(1, len(texts(node, part, room)),
                                         "%s: %s on node %d\n%s" % (when, part, node.i, n1.last))
                mail = node.path("node%02d.mai" % other)
                self.assertFalse(os.path.exists(mail) and os.path.getsize(mail), (when, node.i))

        def killer(to_node, passed, data):
            # While the answerer sends its room file: its mail has gone,
            # the exchange is half done.
            if not to_node and b"Post B from 2" in passed + data:
                os.kill(n2.proc.pid, signal.SIGKILL)
            return None

        cases = (
            ("A", "only the caller's final OO lost", caller_oo(3), False),
            ("B", "answerer killed mid-exchange", killer, True),
            ("C", "cut while the answerer sends its mail", inside("Letter C from 2"), False),
            ("D", "cut after the last ZFIN", after_last_zfin, False),
        )
        for tag, what, decide, kill in cases:
            with self.subTest(what):
                write(tag)
                broken(decide, kill)
                if tag == "A":
                    # The fault as callers met it: the calling side saw a
                    # whole exchange, the answering side a broken one.
                    self.assertIn("Networked with", n1.last)
                # Whatever the break left, nothing is there twice.
                for node, other in ((n1, 2), (n2, 1)):
                    for t in written:
                        self.assertLessEqual(len(texts(node, "Letter %s from %d" % (t, other))), 1)
                        self.assertLessEqual(len(texts(node, "Post %s from %d" % (t, other))), 1)
                whole()
                check(what)


if __name__ == "__main__":
    harness.main()
