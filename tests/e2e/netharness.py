"""A network of installations for the end-to-end tests: N scratch copies of
the demo board, each a qvel on its own loopback port, paired by their
NODES.VEL, MODEM.VEL (#DIAL), ROUTE.VEL and CRON.VEL. Lobby is the room
every node shares. A node answers while it runs as a board; it calls with
-v, which runs its due events and stops."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import select
import socket

import board
import harness
from caller import Caller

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
                        '#DIAL_TIMEOUT 20\n#WAIT_TIMEOUT %d\n#EXPIRE 30\n#ROOM Lobby Lobby\n'
                        % (node_name(j), 5550000 + j, j, node_initials(self.i), j,
                           self.network.wait_timeout))
        with open(self.path("ROUTE.VEL"), "w") as f:
            for far, via in self.routes.items():
                f.write('#ROUTE "%s" "%s"\n' % (node_name(far), node_name(via)))
        # The calls are written only once installed: the install runs would
        # otherwise dial peers that are not up and wait out the dial time.
        with open(self.path("CRON.VEL"), "w") as f:
            f.write("")

    def write_events(self):
        # The saved event table (cron.tab) would be laid over the new file.
        self.set_events(self.peers)

    def dial_port(self):
        return getattr(self, "proxy_port", None) or self.port

    def run(self, *args, timeout=120):
        """Runs qvel with the arguments to its end; while it runs, kill_run()
        may end it with SIGKILL from another thread (its code is then
        -9)."""
        env = dict(os.environ, QVEL_HEADLESS="1")
        p = subprocess.Popen([harness.program("qvel")] + list(args), cwd=self.dir, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.running = p
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
        finally:
            self.running = None
        self.last = out.decode("latin-1")
        return p.returncode

    def kill_run(self):
        """SIGKILL for the run of run() in progress, if any."""
        p = getattr(self, "running", None)
        if p is not None and p.poll() is None:
            p.kill()

    def kill(self):
        """SIGKILL for the running board; it is not restarted."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()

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
        """Starts the node as a board and returns once it has greeted its
        console (this start's greeting: console.out keeps every start)."""
        mark = len(self.console())
        out = open(self.path("console.out"), "ab")
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.proc = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                     stderr=subprocess.STDOUT, env=env)
        out.close()
        # The greeting ends with the count of messages ("1 message ").
        greeted = re.compile(r"\d+ messages? ")
        self.wait_for(lambda: greeted.search(self.console()[mark:]), "came up", board=True)

    def wait_for(self, done, what, timeout=60, board=False):
        """Polls until done() holds; a board that ended meanwhile fails at
        once instead of waiting out the time."""
        end = time.monotonic() + timeout
        while not done():
            if time.monotonic() > end or (board and self.proc.poll() is not None):
                raise AssertionError("node %s never %s\n%s\n%s"
                                     % (self.name, what, self.console(), self.trap()))
            time.sleep(0.05)

    def trap(self):
        return harness.read_text(self.path("trap.log"))

    def trap_count(self, pattern):
        return len(re.findall(pattern, self.trap()))

    def stop(self):
        if self.proc:
            harness.stop_process(self.proc)
        self.proc = None

    def console(self):
        return harness.read_text(self.path("console.out"))

    def visit(self, initials, password, name=None):
        """A caller of the running board: logged in (a name registers a new
        user), at the Lobby prompt. Leave with leave()."""
        # A modem still being set up after the start, or after the call
        # before, says BUSY, or nothing, and hangs up: that call is made
        # again.
        for _ in range(50):
            c = Caller("127.0.0.1", self.port, timeout=30)
            c.answer_more = True
            try:
                c.expect("your initials")
                break
            except Exception:
                c.close()
                if c.data.strip() not in (b"", b"BUSY"):
                    print(c.transcript())
                    raise
                time.sleep(0.2)
        else:
            raise AssertionError("node %s was busy at every call" % self.name)
        try:
            c.send(initials + "\r")
            c.expect("password")
            c.send(password + "\r")
            if name:
                board.answer_new_user(c, name)
            c.expect("Lobby> ")
        except Exception:
            print(c.transcript())
            c.close()
            raise
        return c

    def leave(self, c):
        """Terminates the call and waits until the board has seen it end:
        the built-in modem answers at once, and a call that came before the
        board saw the last one go would be taken for the same caller."""
        losses = self.trap_count(r"Carrier-Loss")
        try:
            c.send("T")
            c.expect("Confirm")
            c.send("Y")
            c.expect_close(timeout=30)
        except Exception:
            print(c.transcript())
            raise
        finally:
            c.close()
        self.wait_for(lambda: self.trap_count(r"Carrier-Loss") > losses, "saw the call end",
                      board=True)

    def post(self, c, text):
        """Enters a message in Lobby (the caller is at its prompt)."""
        c.send("E")
        c.expect(">")
        c.send(text + "\r\r")
        c.expect("ave")
        c.send("S")
        c.expect("Lobby> ")

    def write_mail(self, c, recipient, text):
        """Private mail from the Mail room; back in Lobby afterwards."""
        c.send(".G")
        c.expect("Goto")
        c.send("Mail\r")
        c.expect("Mail> ")
        c.send(".EE")
        c.expect("recipient")
        c.send(recipient + "\r")
        c.expect("Use an empty line to end.")
        c.send(text + "\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Mail> ")
        c.send(".G")
        c.expect("Goto")
        c.send("Lobby\r")
        c.expect("Lobby> ")

    def messages(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return board.stored_messages(f.read())

    def call(self):
        """Runs this node's due events (its calls) with -v; the peers it
        calls must be running. Returns once every peer it reached has also
        finished with the call (its NetLogout line), so the peer can be
        called again or stopped."""
        served = {j: self.network.nodes[j].trap_count(self.served_pattern()) for j in self.peers}
        code = self.run("-v")
        reached = re.findall(r'Networked with "Node (\d+)"', self.last)
        for j in map(int, reached):
            peer = self.network.nodes[j]
            if peer.proc is not None:
                peer.wait_for(lambda: peer.trap_count(self.served_pattern()) > served[j],
                              "finished the call of %s" % self.name, board=True)
        return code

    def served_pattern(self):
        return r"NetLogout %s\b" % re.escape(self.name)

    def set_events(self, peers):
        """The calls of the next -v run: one NETWORK event for each peer
        named, always due."""
        if os.path.exists(self.path("cron.tab")):
            os.remove(self.path("cron.tab"))
        with open(self.path("CRON.VEL"), "w") as f:
            for j in peers:
                f.write('#DO NETWORK "%s"\n#HOURS Any\n#DAYS Any\n#REDO_TIME 0\n#RETRY_TIME 0\n'
                        % node_name(j))


class Proxy:
    """A TCP relay on its own loopback port in front of a node's modem. Armed
    with cut_after(n), it closes both sides of the connection it is relaying
    once n bytes (both directions together) have passed; armed with
    at_byte(n, action), it calls action() there instead and relays on (the
    action may kill one end, which closes the line). Later connections are
    relayed whole."""

    def __init__(self, port):
        self.target = port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.limit = None
        self.decide = None
        self.match = None
        self.action = None
        self.cut = False         # a connection was cut (or its action taken)
        self.caller_sent = b""   # what the caller sent on the last connection
        self.relayed = []        # bytes passed by each connection
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def cut_after(self, n):
        self.at_byte(n, None)

    def at_byte(self, n, action):
        self.limit = n
        self.match = None
        self.action = action
        self.cut = False

    def at_caller_bytes(self, text, action, after=0):
        """As at_byte, but the moment is the end of the caller's first
        sending of text once it has sent `after` bytes, wherever the call
        is then: the last bytes of a call, whose count moves by a few bytes
        from call to call with the modems' negotiation."""
        self.limit = None
        self.match = (bytes(text), after)
        self.action = action
        self.cut = False

    def cut_when(self, decide):
        """Arms the next connection with decide(towards_node, passed, data),
        asked before each chunk passes: towards_node tells the direction
        (from the caller to the node behind the relay, or back), passed is
        what has gone that way before. It returns None to let the chunk
        pass, or how many of its bytes go before the connection is cut;
        or (bytes, seconds): nothing more passes either way, and the cut
        comes that much later (the sender has time to finish)."""
        self.decide = decide
        self.cut = False

    def _serve(self):
        while not self.stopping:
            ready, _, _ = select.select([self.listener], [], [], 0.2)
            if not ready:
                continue
            try:
                near, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(near,), daemon=True).start()

    def _relay(self, near):
        try:
            far = socket.create_connection(("127.0.0.1", self.target), timeout=10)
        except OSError:
            near.close()
            return
        limit, self.limit = self.limit, None
        match, self.match = self.match, None
        action, self.action = self.action, None
        decide, self.decide = self.decide, None
        passed = 0
        history = {near: b"", far: b""}
        k = len(self.relayed)
        self.relayed.append(0)
        pair = {near: far, far: near}
        sent = self.caller_sent = bytearray()
        try:
            while True:
                ready, _, _ = select.select(list(pair), [], [], 1)
                if self.stopping:
                    return
                for s in ready:
                    data = s.recv(4096)
                    if not data:
                        return
                    if decide is not None:
                        n = decide(s is near, history[s], data)
                        if n is not None:
                            n, hold = n if isinstance(n, tuple) else (n, 0)
                            pair[s].sendall(data[:n])
                            self.relayed[k] = passed + n
                            self.cut = True
                            end = time.monotonic() + hold
                            while time.monotonic() < end:
                                for r in select.select(list(pair), [], [], 0.1)[0]:
                                    r.recv(4096)
                            return
                        history[s] += data
                    head = None
                    if limit is not None and passed + len(data) >= limit:
                        head = max(0, limit - passed)
                    elif match is not None and s is near and len(sent) + len(data) >= match[1]:
                        text = match[0]
                        window = bytes(sent[max(0, len(sent) - len(text) + 1):]) + data
                        at = window.find(text)
                        if at >= 0:
                            head = at + len(text) - (len(window) - len(data))
                    if s is near:
                        sent += data
                    if head is not None:
                        pair[s].sendall(data[:head])
                        self.relayed[k] = passed = passed + head
                        self.cut = True
                        limit = match = None
                        if action is None:
                            return
                        action()
                        data = data[head:]
                    pair[s].sendall(data)
                    passed += len(data)
                    self.relayed[k] = passed
        except OSError:
            return
        finally:
            for s in pair:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def close(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(timeout=5)


def parallel(jobs):
    """Runs the jobs each in a thread of its own and waits for them all;
    the first failure is raised once all have ended. Returns the results
    in order."""
    results = [None] * len(jobs)
    errors = []

    def run(k, job):
        try:
            results[k] = job()
        except BaseException as e:   # carried to the test's thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k, job)) for k, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


class Network:
    def __init__(self, n, shape="chain", wait_timeout=20):
        self.root = tempfile.mkdtemp(prefix="qvel-net-")
        self.shape = shape
        self.wait_timeout = wait_timeout     # each W of the login scripts, seconds
        self.nodes = {i: Node(self.root, i) for i in range(1, n + 1)}
        for node in self.nodes.values():
            node.network = self
        if shape == "chain":
            for i in range(1, n):
                self.link(i, i + 1)
        elif shape == "star":
            for i in range(2, n + 1):
                self.link(1, i)

    def proxy(self, i):
        """Puts a relay in front of node i's modem; its callers dial the
        relay (call before build, which writes their MODEM.VEL)."""
        node = self.nodes[i]
        node.proxy = Proxy(node.port)
        node.proxy_port = node.proxy.port
        return node.proxy

    def route(self, at, far, via):
        """ROUTE.VEL of node `at` sends mail for node `far` through `via`
        (call before build)."""
        self.nodes[at].routes[far] = via

    def route_all(self):
        """ROUTE.VEL of every node reaches every node it does not share a
        link with: along the chain towards the far node, or through the
        centre of the star (call before build)."""
        for at in self.nodes:
            for far in self.nodes:
                if far == at or far in self.nodes[at].peers:
                    continue
                if self.shape == "chain":
                    self.route(at, far, at + 1 if far > at else at - 1)
                else:
                    self.route(at, far, 1)

    def link(self, a, b):
        self.nodes[a].peers.append(b)
        self.nodes[b].peers.append(a)

    def build(self):
        for node in self.nodes.values():
            node.write_files(self.nodes)
        parallel([node.install for node in self.nodes.values()])
        for node in self.nodes.values():
            node.write_events()

    def close(self):
        for node in self.nodes.values():
            node.stop()
            if getattr(node, "proxy", None):
                node.proxy.close()
        if os.environ.get("QVEL_KEEP_NET"):
            print("network kept in", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def relayed_pair(test):
    """Two installed nodes for a test case, node 1 dialling node 2 through a
    relay; removed when the test ends. Returns the relay and the nodes."""
    net = Network(2)
    test.addCleanup(net.close)
    proxy = net.proxy(2)
    net.build()
    return proxy, net.nodes[1], net.nodes[2]
