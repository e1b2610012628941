"""Broken exchanges on a chain and a star of boards: every round, callers
post in the shared Lobby and send mail to users on other boards, then each
link of the network makes one exchange with a fault in it (the relay in
front of the answerer cuts the line, or SIGKILL ends the caller or the
answerer, at a chosen byte of the exchange), then clean exchanges run until
nothing moves any more, and an independent reader of MSG.DAT (formats.py,
no code of the board) counts every post and every letter on every board:
a post once on every board of its network, a letter once in the Mail room
of its writer and of its addressee and nowhere else.

The byte of a fault is chosen from the same exchange made whole just
before: both boards are copied while stopped, the exchange is made once
through the relay to measure it, the copies are put back, and the exchange
is made again with the fault. A third of the faults fall on the caller's
last 40 bytes, found by their content (the count of a call moves by a byte
or two with the modems' negotiation): the lock-step's weakest place.

Seeded; the seed is printed and QVEL_NETFAULT_SEED repeats a run
(QVEL_NETFAULT_SHAPES=star repeats only the star's).
QVEL_NETFAULT_SIZE (boards in each network, 3 by default),
QVEL_NETFAULT_ROUNDS (2, 1 under the sanitizers) and QVEL_NETFAULT_BREAKS
(rounds until the networks have broken that many exchanges) make the full
run (docs/testing.md)."""

import os
import random
import re
import shutil
import threading
import time
import unittest

import formats
import harness
import netharness
from test_crash import sanitized

SIZE = int(os.environ.get("QVEL_NETFAULT_SIZE", "3"))
ROUNDS = int(os.environ.get("QVEL_NETFAULT_ROUNDS", "1" if sanitized() else "2"))
SEED = int(os.environ.get("QVEL_NETFAULT_SEED", "2026"))
# With a count of broken exchanges, both networks go on with rounds (up to
# ROUNDS) until together they have broken that many.
BREAKS = int(os.environ.get("QVEL_NETFAULT_BREAKS", "0"))
# A replay of one network's failure needs only that network.
SHAPES = os.environ.get("QVEL_NETFAULT_SHAPES", "chain,star").split(",")
LOBBY, MAIL = 0, 1
# A cut in the login costs the caller one wait of its script.
SCRIPT_WAIT = 8
LOGS = ("console.out", "trap.log")
KINDS = ("cut", "cut", "kill caller", "kill answerer")


class Tally:
    """What the faults did, shared by the networks' threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def add(self, what, n=1):
        with self.lock:
            self.counts[what] = self.counts.get(what, 0) + n

    def get(self, what):
        with self.lock:
            return self.counts.get(what, 0)

    def text(self):
        with self.lock:
            return ", ".join("%s %d" % kv for kv in sorted(self.counts.items()))


def ring_size(node):
    with open(node.path("CONFIG.VEL"), "rb") as f:
        return int(re.search(rb"(?m)^#MESSAGEK\s+(\d+)", f.read()).group(1)) * 1024


def count(trap, pattern):
    return len(re.findall(pattern, trap))


class FaultyNetwork:
    """One network (chain or star) with a relay in front of every board, its
    expected posts and letters, and the steps of a round."""

    def __init__(self, shape, size, seed, tally, stop):
        self.shape, self.seed, self.tally, self.stop = shape, seed, tally, stop
        self.rng = random.Random("%s-%d" % (shape, seed))
        self.net = netharness.Network(size, shape=shape, wait_timeout=SCRIPT_WAIT)
        self.nodes = self.net.nodes
        for i in self.nodes:
            self.net.proxy(i)
        self.net.route_all()
        self.net.build()
        self.posts = []     # (tag, writer)
        self.letters = []   # (tag, writer, addressee)
        if shape == "chain":
            self.links = [(i, i + 1) for i in range(1, size)]
        else:
            self.links = [(1, i) for i in range(2, size + 1)]
        netharness.parallel([lambda n=n: self.visit(n, register=True) for n in self.nodes.values()])

    def close(self):
        self.net.close()

    def say(self, text):
        print("%s: %s" % (self.shape, text), flush=True)

    # --- callers ------------------------------------------------------------

    def visit(self, node, register=False, posts=(), letters=()):
        node.start()
        try:
            c = node.visit("us", "userpw", "User %02d" % node.i if register else None)
            for text in posts:
                node.post(c, text)
            for to, text in letters:
                node.write_mail(c, "User %02d @ Node %02d" % (to, to), text)
            node.leave(c)
        finally:
            node.stop()

    def write(self, rnd):
        """Three boards get a caller who posts in Lobby and mails the user
        of another board."""
        writers = self.rng.sample(sorted(self.nodes), min(3, len(self.nodes)))
        jobs = []
        for i in writers:
            to = self.rng.choice([j for j in self.nodes if j != i])
            post = "Post s%d r%d from n%02d" % (self.seed, rnd, i)
            letter = "Letter s%d r%d from n%02d to n%02d" % (self.seed, rnd, i, to)
            self.posts.append((post, i))
            self.letters.append((letter, i, to))
            jobs.append(lambda i=i, to=to, post=post, letter=letter: self.visit(
                self.nodes[i], posts=[post], letters=[(to, letter)]))
        netharness.parallel(jobs)

    # --- exchanges ----------------------------------------------------------

    def exchange(self, c, a, fault=None):
        """One call of c to a, a running as a board for it. fault is (where,
        kind): at that byte of the call, or at the end of those bytes of
        the caller's (bytes, least count sent), a's relay cuts the line or
        kills one side; a killed answerer is started again (and stopped)
        once the call is over. A call the answerer's modem turns away (still
        hanging up the call before) is made again. Returns the bytes
        the call passed and whether the fault struck."""
        proxy = a.proxy
        c.set_events([a.i])
        a.start()
        struck = False
        try:
            for _ in range(30):
                if fault:
                    where, kind = fault
                    action = {"cut": None, "kill caller": c.kill_run, "kill answerer": a.kill}[kind]
                    if isinstance(where, int):
                        proxy.at_byte(where, action)
                    else:
                        proxy.at_caller_bytes(where[0], action, after=where[1])
                trap = a.trap()
                before = {w: count(trap, p) for w, p in self.ends(c).items()}
                code = c.run("-v")
                struck = fault is not None and proxy.cut
                # Turned away busy, or hung up on without a word before the
                # fault could strike.
                busy = code != -9 and ("failed: BUSY" in c.last or (
                    not struck and "Dialing...success" not in c.last))
                if not busy:
                    break
                if struck and fault[1] == "kill answerer":
                    break
                time.sleep(0.3)
            else:
                raise AssertionError("%s was busy for %s every time\n%s" % (a.name, c.name, c.last))
            if a.proc.poll() is None:
                self.await_end(c, a, before)
        finally:
            if a.proc is not None and a.proc.poll() is not None:
                a.proc.wait()
                a.proc = None
                a.start()       # the start after the kill
            a.stop()
        return proxy.relayed[-1] if proxy.relayed else 0, struck

    def ends(self, c):
        return {"detect": r"Carrier-Detect", "login": r"NetLogin %s\b" % re.escape(c.name),
                "logout": c.served_pattern(), "loss": r"Carrier-Loss"}

    def await_end(self, c, a, before):
        """Until the answerer has finished with the call: its logout of the
        node's account, or for a call cut before that login, the lost
        carrier. It stops only then, so the stop is never a fault of its
        own."""
        def done():
            trap = a.trap()
            now = {w: count(trap, p) for w, p in self.ends(c).items()}
            if now["detect"] == before["detect"]:
                return True
            if now["logout"] > before["logout"]:
                return True
            return now["loss"] > before["loss"] and now["login"] == before["login"]
        a.wait_for(done, "finished the call of %s" % c.name, board=True)

    def snapshot(self, node):
        snap = node.dir + ".snap"
        shutil.rmtree(snap, ignore_errors=True)
        shutil.copytree(node.dir, snap, ignore=shutil.ignore_patterns(*LOGS))
        return snap

    def restore(self, node, snap):
        for name in os.listdir(node.dir):
            if name in LOGS:
                continue
            path = os.path.join(node.dir, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        shutil.copytree(snap, node.dir, dirs_exist_ok=True)
        shutil.rmtree(snap)

    def plan(self, link):
        """A fault for the link's exchange, drawn before the exchanges of a
        phase run at once, so that a seed repeats every one: the direction,
        the kind, and where (a share of the length, or a count of the
        caller's last bytes)."""
        return (link if self.rng.random() < 0.5 else link[::-1], self.rng.choice(KINDS),
                self.rng.random() < 0.33, self.rng.random(),
                self.rng.choice([0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 22, 24, 32, 40]))

    def faulty(self, plan):
        """The exchange of a link with the fault planned for it."""
        (c, a), kind, tail, where, back = plan
        c, a = self.nodes[c], self.nodes[a]
        snaps = [(n, self.snapshot(n)) for n in (c, a)]
        try:
            length, _ = self.exchange(c, a)
            whole = "Networked with" in c.last
            sent = bytes(a.proxy.caller_sent)
        finally:
            for n, snap in snaps:
                self.restore(n, snap)
        if not whole:
            raise AssertionError("%s could not call %s without a fault\n%s"
                                 % (c.name, a.name, c.last))
        if tail:
            # The caller's last bytes (the end of its last file, the end of
            # the session, "OO") less `back`: the moment the caller has
            # sent all but those. No further back: the file's header, with
            # its time, is not the same in both calls.
            end = sent[-64:]
            where = (end[:len(end) - back], len(sent) - 400)
            what = "%s %d bytes before the caller's last of %d" % (kind, back, length)
        else:
            where = 1 + int(where * length)
            what = "%s at byte %d of %d" % (kind, where, length)
        _, struck = self.exchange(c, a, (where, kind))
        self.say("%s, %s calling %s%s" % (what, c.name, a.name,
                                          "" if struck else ": the call ended before it"))
        if struck:
            self.tally.add("broken")
            self.tally.add(kind)
        else:
            self.tally.add("ended before the fault")

    def phases(self):
        """The links in groups that can run at once: no board in two."""
        if self.shape == "chain":
            return [self.links[0::2], self.links[1::2]]
        return [[link] for link in self.links]

    def faulty_round(self):
        order = self.phases()
        self.rng.shuffle(order)
        for phase in order:
            plans = [self.plan(link) for link in phase]
            netharness.parallel([lambda p=p: self.faulty(p) for p in plans])

    def state(self):
        """Each board's count of messages and the mail it holds for other
        boards (file: bytes)."""
        out = {}
        for node in self.nodes.values():
            with open(node.path("msgs", "MSG.DAT"), "rb") as f:
                ring = len(formats.ring_messages(f.read()))
            held = {n: os.path.getsize(node.path(n)) for n in os.listdir(node.dir)
                    if n.endswith(".mai") or n == "mesg.tmp"}
            out[node.name] = (ring, {n: size for n, size in held.items() if size})
        return out

    def settle(self):
        """Clean exchanges over every link until a whole pass moves nothing
        and no board holds mail for another."""
        for n in range(4 * len(self.nodes) + 4):
            before = self.state()
            for phase in self.phases():
                def clean(link):
                    c, a = self.nodes[link[0]], self.nodes[link[1]]
                    self.exchange(c, a)
                    if "Networked with" not in c.last:
                        raise AssertionError("a clean call of %s failed\n%s" % (a.name, c.last))
                netharness.parallel([lambda l=l: clean(l) for l in phase])
                self.tally.add("clean", len(phase))
            after = self.state()
            if after == before and not any(held for _, held in after.values()):
                return n + 1
        raise AssertionError("%s, seed %d: the network never came to rest (messages, mail "
                             "held): %r" % (self.shape, self.seed, self.state()))

    # --- the independent count -------------------------------------------------

    def check(self):
        faults = []
        bounce = re.compile(rb"Can not route|user found on")
        for node in self.nodes.values():
            with open(node.path("msgs", "MSG.DAT"), "rb") as f:
                data = f.read()
            faults += ["%s: %s" % (node.name, f) for f in formats.ring_faults(data, ring_size(node))]
            msgs = formats.ring_messages(data)

            # The whole text: "from 1" is part of "from 10".
            def copies(tag, room):
                return sum(1 for m in msgs if m.room == room and m.text
                           and m.text.strip() == tag.encode())
            for tag, _ in self.posts:
                got = copies(tag, LOBBY)
                if got != 1:
                    faults.append("%s: %d copies of %r" % (node.name, got, tag))
            for tag, frm, to in self.letters:
                want = 1 if node.i in (frm, to) else 0
                got = copies(tag, MAIL)
                if got != want:
                    faults.append("%s: %d copies of %r (%d wanted)" % (node.name, got, tag, want))
            for m in msgs:
                if m.room == MAIL and m.text and bounce.search(m.text):
                    faults.append("%s: a bounce: %r" % (node.name, m.text[:120]))
        return faults

    def run(self, rounds):
        for rnd in range(1, rounds + 1):
            if self.stop.is_set() or (BREAKS and self.tally.get("broken") >= BREAKS):
                return
            start = time.monotonic()
            self.write(rnd)
            self.faulty_round()
            passes = self.settle()
            faults = self.check()
            self.say("round %d: %d posts and %d letters on %d boards checked, at rest after %d "
                     "clean passes, %.0f s; both networks so far: %s"
                     % (rnd, len(self.posts), len(self.letters), len(self.nodes), passes,
                        time.monotonic() - start, self.tally.text()))
            if faults:
                self.stop.set()
                raise AssertionError("%s, seed %d, round %d:\n  %s"
                                     % (self.shape, self.seed, rnd, "\n  ".join(faults)))


class BrokenExchanges(unittest.TestCase):
    def test_every_post_and_letter_arrives_once_through_broken_exchanges(self):
        print("seed %d (QVEL_NETFAULT_SEED repeats it), %d boards a network, %d rounds"
              % (SEED, SIZE, ROUNDS), flush=True)
        tally, stop = Tally(), threading.Event()
        nets = []
        try:
            for shape in SHAPES:
                nets.append(FaultyNetwork(shape, SIZE, SEED, tally, stop))
            netharness.parallel([lambda n=n: n.run(ROUNDS) for n in nets])
        finally:
            print("seed %d: %s; %s" % (SEED, tally.text(), "; ".join(
                "%s: %d posts and %d letters" % (n.shape, len(n.posts), len(n.letters))
                for n in nets)), flush=True)
            for n in nets:
                n.close()


if __name__ == "__main__":
    harness.main()
