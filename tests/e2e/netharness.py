"""A network of installations for the end-to-end tests: N scratch copies of
the demo board, each a qvel on its own loopback port, paired by their
NODES.VEL, MODEM.VEL (#DIAL), ROUTE.VEL and CRON.VEL. Lobby is the room
every node shares. A node answers while it runs as a board; it calls with
-v, which runs its due events and stops."""

import os
import shutil
import subprocess
import tempfile
import time

import board
import harness

LOG_RECORD = board.LOG_RECORD
ROOM_RECORD = 234


def node_name(i):
    return "Node %02d" % i


def node_initials(i):
    return "n%02d" % i


class Node:
    def __init__(self, root, i):
        self.i = i
        self.name = node_name(i)
        self.dir = os.path.join(root, "n%02d" % i)
        self.port = board.free_port()
        self.peers = []          # node numbers this one shares Lobby with
        self.routes = {}         # node number -> via node number
        self.proc = None
        shutil.copytree(os.path.join(harness.SOURCE, "demo"), self.dir,
                        ignore=shutil.ignore_patterns("node2"))

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def set_config(self, keyword, value):
        import re
        with open(self.path("CONFIG.VEL"), "r", encoding="latin-1") as f:
            text = f.read()
        text = re.sub(r"(?m)^" + re.escape(keyword) + r"[ \t]+[^\r\n]*", keyword + " " + value, text)
        with open(self.path("CONFIG.VEL"), "w", encoding="latin-1") as f:
            f.write(text)

    def write_files(self, nodes):
        self.set_config("#NODENAME", '"%s"' % self.name)
        self.set_config("#IDLE_WAIT", "600")
        # Callers of a networked board are net users: their messages in the
        # shared room go out at once instead of waiting for moderation.
        self.set_config("#USER", "PERMANENT NETWORK")
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)
            for j in self.peers:
                f.write("#DIAL %d 127.0.0.1 %d\n" % (5550000 + j, nodes[j].dial_port()))
        with open(self.path("NODES.VEL"), "w") as f:
            for j in self.peers:
                f.write('#NODE "%s" "Net"\n#PHONE %d\n#BAUD 2400\n#PROTOCOL Zmodem\n'
                        '#MAIL_TMP node%02d.mai\n'
                        '#LOGIN W "initials:" S "%s^M" W "password:" S "net%02d^M"\n'
                        '#DIAL_TIMEOUT 20\n#WAIT_TIMEOUT 20\n#EXPIRE 30\n#ROOM Lobby Lobby\n'
                        % (node_name(j), 5550000 + j, j, node_initials(self.i), j))
        with open(self.path("ROUTE.VEL"), "w") as f:
            for far, via in self.routes.items():
                f.write('#ROUTE "%s" "%s"\n' % (node_name(far), node_name(via)))
        # The calls are written only once installed: the install runs would
        # otherwise dial peers that are not up and wait out the dial time.
        with open(self.path("CRON.VEL"), "w") as f:
            f.write("")

    def write_events(self):
        # The saved event table (cron.tab) would be laid over the new file.
        if os.path.exists(self.path("cron.tab")):
            os.remove(self.path("cron.tab"))
        with open(self.path("CRON.VEL"), "w") as f:
            for j in self.peers:
                f.write('#DO NETWORK "%s"\n#HOURS Any\n#DAYS Any\n#REDO_TIME 0\n#RETRY_TIME 0\n'
                        % node_name(j))

    def dial_port(self):
        return getattr(self, "proxy_port", None) or self.port

    def run(self, *args, timeout=120):
        env = dict(os.environ, QVEL_HEADLESS="1")
        p = subprocess.run([harness.program("qvel")] + list(args), cwd=self.dir, env=env,
                           capture_output=True, timeout=timeout)
        self.last = p.stdout.decode("latin-1") + p.stderr.decode("latin-1")
        return p.returncode

    def install(self):
        """First start configures the data files; then the peers' accounts
        (clear passwords, turned into hashes at their first login) and the
        shared Lobby are written, and the tables rebuilt."""
        self.run("-v")
        with open(self.path("LOG.DAT"), "r+b") as f:
            data = bytearray(f.read())
            slot = 1
            for j in self.peers:
                rec = bytearray(LOG_RECORD)
                put = lambda at, text: rec.__setitem__(slice(at, at + len(text)), text.encode())
                put(0, node_name(j))
                put(31, node_initials(j))
                put(62, "net%02d" % self.i)
                rec[189] = 79
                rec[1093] |= 1          # in use
                rec[1094] |= 1 << 3     # node
                at = slot * LOG_RECORD
                while any(data[at:at + 31]):
                    slot += 1
                    at = slot * LOG_RECORD
                data[at:at + LOG_RECORD] = rec
                slot += 1
            f.seek(0)
            f.write(data)
        with open(self.path("ROOM.DAT"), "r+b") as f:
            f.seek(1)
            flags = f.read(1)[0]
            f.seek(1)
            f.write(bytes([flags | 0x80]))
        self.run("-c", "-v")

    def start(self):
        out = open(self.path("console.out"), "ab")
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.proc = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                     stderr=subprocess.STDOUT, env=env)
        out.close()
        end = time.monotonic() + 60
        while " messages " not in self.console():
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("node %s never came up\n%s" % (self.name, self.console()))
            time.sleep(0.2)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def console(self):
        try:
            with open(self.path("console.out"), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def messages(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return board.stored_messages(f.read())

    def call(self):
        """Runs this node's due events (its calls) with -v; the peers it
        calls must be running."""
        return self.run("-v")


class Network:
    def __init__(self, n, shape="chain"):
        self.root = tempfile.mkdtemp(prefix="qvel-net-")
        self.nodes = {i: Node(self.root, i) for i in range(1, n + 1)}
        if shape == "chain":
            for i in range(1, n):
                self.link(i, i + 1)
        elif shape == "star":
            for i in range(2, n + 1):
                self.link(1, i)

    def link(self, a, b):
        self.nodes[a].peers.append(b)
        self.nodes[b].peers.append(a)

    def build(self):
        for node in self.nodes.values():
            node.write_files(self.nodes)
        for node in self.nodes.values():
            node.install()
            node.write_events()

    def close(self):
        for node in self.nodes.values():
            node.stop()
        shutil.rmtree(self.root, ignore_errors=True)
