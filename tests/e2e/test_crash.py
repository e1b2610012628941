"""Crash consistency: the real board is killed with SIGKILL at random moments
while scripted callers enter messages and register, and while a network node
calls and its room file is incorporated. After each kill the data files are
read with an independent reader (formats.py): the message ring's chain of
headers is whole, every message a caller saw saved is in MSG.DAT, every user
who saw the room prompt after registering is in LOG.DAT, and LOG.DAT,
ROOM.DAT, HALL.DAT and GRP.DAT hold only whole, valid records. The board is
then started again; the rebuild must succeed (the board greets its console
and answers). Every few kills the rebuilt board is stopped in order and the
message table it saved is compared with the reader's own rebuild.

The kills are seeded; the seed is printed, and QVEL_CRASH_SEED repeats a run.
QVEL_CRASH_KILLS sets the number of kills: 4 by default (about a minute),
QVEL_CRASH_KILLS=200 for the full run. Under the sanitizer build the default
is 2, as each start takes several times longer there."""

import os
import random
import re
import signal
import subprocess
import sys
import threading
import time

import board
import formats
import harness
from caller import Caller, CallerError

RING_K = 24          # a small ring, so that the runs wrap it many times
NODE = "Sample Node"
NODE_INITIALS, NODE_PASSWORD = "sn", "netpass1"
# A transfer protocol for the node's exchange that copies what the test
# staged in netin/ and says on the line what it did.
COPY_PROTOCOL = '#PROTOCOL Copy 0 0 1024 "$cp ../netin/* .;echo QRECV" "$echo QSEND %f"\n'


def sanitized():
    cache = os.path.join(harness.BIN, "CMakeCache.txt")
    try:
        with open(cache) as f:
            return "QVEL_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


class CrashConsistency(board.BoardTest):
    def prepare(self):
        self.set_config("#MESSAGEK", str(RING_K))
        with open(self.path("EXTERNAL.VEL"), "a") as f:
            f.write(COPY_PROTOCOL)
        with open(self.path("NODES.VEL"), "rb") as f:
            nodes = f.read()
        nodes = nodes.replace(b"#PROTOCOL     Zmodem\n#MAIL_TMP     sample.mai",
                              b"#PROTOCOL     Copy\n#MAIL_TMP     sample.mai")
        with open(self.path("NODES.VEL"), "wb") as f:
            f.write(nodes)
        os.mkdir(self.path("netin"))

    # -- the board -------------------------------------------------------------
    def start(self):
        """Starts the board; the greeting waited for is the new start's."""
        mark = len(self.console())
        self.start_board()
        self.console_mark = mark

    def greeted(self):
        # The greeting ends with Lobby's count: " 1 message ", " 7 messages ".
        return re.search(r" \d+ messages? ", self.console()[self.console_mark:]) is not None

    def wait_greeting(self, why):
        end = time.monotonic() + 120
        while not self.greeted():
            if self.board.poll() is not None:
                self.fail("%s: the board ended with %r\n%s" % (why, self.board.returncode,
                                                               self.console()[-3000:]))
            if time.monotonic() > end:
                self.fail("%s: the board never came up\n%s" % (why, self.console()[-3000:]))
            time.sleep(0.05)

    def connect(self):
        return self.answered_call()

    # -- the callers -----------------------------------------------------------
    def poster(self, rng):
        """A caller who logs in (or registers) and enters messages; what he
        saw saved is noted as it is acknowledged."""
        c = self.connect()
        try:
            if self.users and rng.random() < 0.75:
                initials, password, name = rng.choice(self.users)
                self.login(c, initials, password)
                c.expect("Lobby> ")
            else:
                self.serial += 1
                user = ("u%d" % self.serial, "pw%d" % self.serial, "Poster %d" % self.serial)
                self.register(c, *user)
                self.users.append(user)
                self.acked_users.append(user[2])
            for _ in range(rng.randint(1, 3)):
                self.serial += 1
                token = "tok-%d-%d" % (self.seed, self.serial)
                c.send("E")
                c.expect("Use an empty line to end.")
                lines = [token] + ["line %d of the crash test, seed %d" % (k, self.seed)
                                   for k in range(rng.randint(0, 4))]
                c.send("".join(l + "\r" for l in lines) + "\r")
                c.expect("Entry command:")
                c.send("S")
                c.expect("Save buffer")
                c.expect("Lobby> ")
                self.acked.append(token)
            if rng.random() < 0.5:
                c.send("T")
                c.expect("Confirm")
                c.send("Y")
                c.expect_close(timeout=20)
        finally:
            c.close()

    def stage_network(self, rng):
        """Puts a room file for Lobby (and the request for it) where the
        copy protocol takes them."""
        batch = bytearray()
        for _ in range(rng.randint(1, 3)):
            self.serial += 1
            batch += formats.net_message(str(self.serial), {
                "A": "Far Writer", "D": str(int(time.time())), "O": NODE, "o": "Test Region",
                "P": NODE, "R": "Lobby", "S": str(self.serial)},
                "net-%d-%d\nfrom the node\n" % (self.seed, self.serial))
        with open(self.path("netin", "room.0"), "wb") as f:
            f.write(batch)
        with open(self.path("netin", "roomreq.tmp"), "wb") as f:
            f.write(b"Lobby\0\0")
        with open(self.path("netin", "mesg.tmp"), "wb") as f:
            pass

    def node_call(self, rng):
        """The node calls: the board sends and receives through the copy
        protocol and incorporates the room file. The board waits for the
        line to speak before the last batch, so the node keeps nudging."""
        self.stage_network(rng)
        c = self.connect()
        try:
            self.login(c, NODE_INITIALS, NODE_PASSWORD)
            c.expect("QSEND")
            end = time.monotonic() + 60
            while not c.closed and c.data.count(b"QRECV") < 3 and time.monotonic() < end:
                c.send("x")
                c.poll(0.3)
            c.expect_close(timeout=30)
        finally:
            c.close()

    def activity(self, rng):
        """Calls until the board is killed. A call the modem turns away (it
        is still hanging up the last one) is made again; a board that keeps
        failing its callers fails the test."""
        failed = 0
        while True:
            try:
                if rng.random() < 0.3:
                    self.node_call(rng)
                else:
                    self.poster(rng)
                failed = 0
            except (CallerError, OSError, board.BoardEnded):
                if self.board.poll() is not None:
                    return
                failed += 1
                if failed >= 5:
                    raise
                time.sleep(0.5)

    # -- the checks ------------------------------------------------------------
    def read(self, *name):
        with open(self.path(*name), "rb") as f:
            return f.read()

    def file_faults(self):
        msg = self.read("msgs", "MSG.DAT")
        faults = formats.ring_faults(msg, RING_K * 1024)
        texts = [m.text for m in formats.ring_messages(msg) if m.text]
        for token in self.acked:
            if not any(t.startswith(token.encode() + b"\n") for t in texts):
                faults.append("acknowledged message %s is not in MSG.DAT" % token)
        log = self.read("LOG.DAT")
        faults += formats.log_faults(log)
        names = formats.user_names(log)
        faults += ["registered user %r is not in LOG.DAT" % n for n in self.acked_users
                   if n not in names]
        faults += formats.room_faults(self.read("ROOM.DAT"))
        faults += formats.hall_faults(self.read("HALL.DAT"))
        faults += formats.group_faults(self.read("GRP.DAT"))
        return faults

    def net_seen(self):
        """The messages from the node that have reached the ring so far."""
        return {m.text.split(b"\n")[0] for m in formats.ring_messages(self.read("msgs", "MSG.DAT"))
                if m.text and m.text.startswith(b"net-")}

    def table_faults(self):
        """The table the board rebuilt and saved, against our own rebuild of
        the same ring."""
        msg = self.read("msgs", "MSG.DAT")
        oldest, newest, base, write_loc, table = formats.stored_table(
            self.read("etc.tab"), self.read("msg.tab"))
        want = formats.rebuild(msg)
        if want is None:
            return ["MSG.DAT holds no message"]
        w_oldest, w_newest, w_end, w_table = want
        faults = []
        if (oldest, newest) != (w_oldest, w_newest):
            faults.append("counters %r, the ring says %r" % ((oldest, newest), (w_oldest, w_newest)))
        if write_loc % len(msg) != w_end:
            faults.append("writeLoc %d, the newest message ends at %d" % (write_loc, w_end))
        if base > w_oldest:
            faults.append("msgTabBase %d above the oldest message %d" % (base, w_oldest))
        for n, entry in table.items():
            if entry != w_table.get(n, (0, 0)):
                faults.append("msg.tab #%d is %r, the ring has %r" % (n, entry, w_table.get(n)))
        return faults

    # -- the run ---------------------------------------------------------------
    def test_sigkill_at_random_moments(self):
        kills = int(os.environ.get("QVEL_CRASH_KILLS", "2" if sanitized() else "4"))
        self.seed = int(os.environ.get("QVEL_CRASH_SEED", str(random.randrange(1, 10 ** 6))))
        print("crash test: seed %d, %d kills" % (self.seed, kills), file=sys.stderr, flush=True)
        rng = random.Random(self.seed)
        self.serial = 0
        self.users = []

        # The node's account, made by a call and given its flag while the
        # board is down.
        start = time.monotonic()
        self.wait_greeting("first start")
        boot = time.monotonic() - start
        c = self.dial()
        self.register(c, NODE_INITIALS, NODE_PASSWORD, NODE)
        self.hang_up(c)
        self.stop_board()
        self.change_user_flags(NODE, {(1094, 3): True})

        stats = {"start": 0, "call": 0, "saved": 0, "users": 0}
        self.net_tokens = set()
        for i in range(kills):
            self.acked, self.acked_users = [], []
            self.start()
            started = time.monotonic()
            victim = self.board
            if rng.random() < 0.15:
                # During the start: the sleep before the configuration, the
                # configuration itself, or the opening of the files.
                stats["start"] += 1
                delay = rng.uniform(max(0.0, boot - 1.5), boot + 0.3)
                timer = threading.Timer(max(0.0, delay - (time.monotonic() - started)), victim.kill)
                timer.start()
                victim.wait(timeout=120)
                timer.cancel()
            else:
                stats["call"] += 1
                self.wait_greeting("start %d (seed %d)" % (i, self.seed))
                timer = threading.Timer(rng.uniform(0.0, 5.0), victim.kill)
                timer.start()
                try:
                    self.activity(rng)
                finally:
                    timer.cancel()
                    victim.kill()
                    victim.wait(timeout=60)
            faults = self.file_faults()
            stats["saved"] += len(self.acked)
            stats["users"] += len(self.acked_users)
            self.net_tokens |= self.net_seen()
            self.assertEqual([], faults, "after kill %d of seed %d" % (i, self.seed))
            # A long run that is cut short still tells how far it got.
            print("crash test: kill %d of %d, files whole" % (i + 1, kills), file=sys.stderr,
                  flush=True)

            if i % 5 == 4 or i == kills - 1:
                self.start()
                self.wait_greeting("rebuild after kill %d (seed %d)" % (i, self.seed))
                self.stop_board()
                self.assertEqual(0, self.board.returncode, self.console()[-3000:])
                self.assertEqual([], self.table_faults(), "rebuild after kill %d of seed %d"
                                 % (i, self.seed))

        # The last start must answer a caller.
        self.start()
        self.wait_greeting("last start (seed %d)" % self.seed)
        c = self.connect()
        c.expect("your initials")
        c.close()
        print("crash test: seed %d, %d kills (%d during a start); %d messages saved, %d from "
              "the node and %d users taken in" % (self.seed, kills, stats["start"],
                                                  stats["saved"], len(self.net_tokens), stats["users"]),
              file=sys.stderr, flush=True)


if __name__ == "__main__":
    harness.main()
