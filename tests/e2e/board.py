"""The board as a caller meets it: a scratch copy of the demo installation
whose modem is a TCP port, the board started once per test, and the steps
of a call (dialling once the line is free, the login prompts)."""

import os
import re
import socket
import subprocess
import time

import harness
from caller import Caller


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class BoardEnded(Exception):
    pass


class BoardTest(harness.ScratchTest):
    demo = True

    def prepare(self):
        """Changes to the scratch installation before the board starts."""

    def board_env(self):
        """Environment variables the board is started with, beyond the usual."""
        return {}

    def set_config(self, keyword, value, home=""):
        """Gives a CONFIG.VEL keyword a new value (home: another
        installation inside the scratch directory)."""
        with open(self.path(home, "CONFIG.VEL"), "rb") as f:
            text = f.read()
        pattern = rb"(?m)^" + re.escape(keyword.encode()) + rb"[ \t]+[^\r\n]*"
        text, n = re.subn(pattern, keyword.encode() + b" " + value.encode(), text)
        self.assertEqual(1, n, keyword)
        with open(self.path(home, "CONFIG.VEL"), "wb") as f:
            f.write(text)

    def setUp(self):
        super().setUp()
        self.port = free_port()
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)
        self.calls_ended = 0    # calls the board has seen end (Carrier-Loss lines)
        # The demo's events (its network call among them) would make an idle
        # board dial out in the middle of a test; a test that wants events
        # writes its own CRON.VEL in prepare().
        with open(self.path("CRON.VEL"), "w") as f:
            f.write("; no events on a test board\n")
        self.prepare()
        self.start_board()
        self.addCleanup(self.stop_board)

    def start_board(self):
        """Starts the board; the console's text of every start is kept in
        console.out, one start after the other."""
        out = open(self.path("console.out"), "ab")
        env = dict(os.environ, QVEL_HEADLESS="1")
        env.update(self.board_env())
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                      stderr=subprocess.STDOUT, env=env)
        out.close()
        self.console_mark = 0

    def restart_board(self):
        """An orderly stop (the tables saved) and a new start; dial() then
        waits for the new start's greeting."""
        self.stop_board()
        mark = len(self.console())
        self.start_board()
        self.console_mark = mark

    def stop_board(self):
        harness.stop_process(self.board)

    def console(self):
        with open(self.path("console.out"), "rb") as f:
            return f.read().decode("latin-1")

    def dial(self, **caller_args):
        """Calls once the board has greeted its console; a modem that is
        still busy (set up, or hanging up the last call) is called again."""
        end = time.monotonic() + 60
        while " messages " not in self.console()[self.console_mark:]:
            if time.monotonic() > end or self.board.poll() is not None:
                self.fail("the board never came up\n" + self.console())
            time.sleep(0.2)
        c = settled_call(self.port, end, lambda: self.board.poll() is None, **caller_args)
        if c is None:
            self.fail("the modem never answered\n" + self.console())
        self.addCleanup(c.close)
        return c

    def answered_call(self, timeout=60):
        """Calls until the board shows its login prompt, for tests that do
        not wait for each call's end: a call the busy modem turns away, or
        that the hang-up of the call before closes, is made again. Raises
        BoardEnded when the board has ended meanwhile. The prompt is left
        for the caller's first expect()."""
        end = time.monotonic() + timeout
        # As in dial(): the modem is set up only once the board has greeted
        # its console (Lobby's count ends the greeting).
        while not re.search(r" \d+ messages? ", self.console()[self.console_mark:]):
            if self.board.poll() is not None:
                raise BoardEnded("the board ended with %r" % self.board.returncode)
            if time.monotonic() > end:
                self.fail("the board never came up\n" + self.console()[-3000:])
            time.sleep(0.1)
        last = "(none)"
        while True:
            if self.board.poll() is not None:
                raise BoardEnded("the board ended with %r" % self.board.returncode)
            try:
                c = Caller("127.0.0.1", self.port, timeout=30)
                c.answer_more = True
                prompt = time.monotonic() + 30
                while (not c.closed and b"your initials" not in c.data
                       and time.monotonic() < prompt):
                    c.poll(0.1)
                if b"your initials" in c.data:
                    return c
                c.close()
                last = c.transcript()
            except OSError:
                pass
            if time.monotonic() > end:
                self.fail("the board never answered\n%s\n--- the last attempt\n%s"
                          % (self.console()[-3000:], last))
            time.sleep(0.2)

    def wait_line_free(self, losses):
        """A caller redials only after the board has seen the last call end
        (its carrier-loss line in the trap file): a modem of the time took
        a ring cycle to answer, the built-in one answers at once."""
        end = time.monotonic() + 30
        while True:
            with open(self.path("trap.log"), "rb") as f:
                if f.read().count(b"Carrier-Loss") >= losses:
                    return
            if time.monotonic() > end:
                self.fail("the board never saw the call end\n" + self.console())
            time.sleep(0.2)

    def login(self, c, initials, password):
        c.expect("your initials")
        c.send(initials + "\r")
        c.expect("password")
        c.send(password + "\r")

    def register(self, c, initials, password, name, until="Lobby> "):
        """Makes a new account from the login prompts, answering the
        new-user questions with their defaults; then waits for until (None:
        for nothing). The room prompt ends in a blank: the known-rooms list
        before it names the room too ("Lobby>, Mail>"), and keys sent before
        the prompt may be taken by the listing."""
        self.login(c, initials, password)
        answer_new_user(c, name)
        if until:
            c.expect(until)

    def hang_up(self, c):
        """Terminate from the room prompt, and wait until the board has seen
        the call end."""
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)

    def change_user_flags(self, name, changes, home=""):
        """Sets or clears flag bits of a user's LOG.DAT record while the
        board is stopped: changes maps (offset, bit) to True or False. home
        names another installation inside the scratch directory."""
        path = self.path(home, "LOG.DAT")
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            for at in range(0, len(data) - LOG_RECORD + 1, LOG_RECORD):
                if data[at:at + 31].split(b"\0")[0].decode("latin-1") == name:
                    break
            else:
                self.fail("no record for %s in LOG.DAT" % name)
            for (offset, bit), on in changes.items():
                if on:
                    data[at + offset] |= 1 << bit
                else:
                    data[at + offset] &= ~(1 << bit) & 0xFF
            f.seek(0)
            f.write(data)


def answer_new_user(c, name):
    """After initials and password no account knows: enters as a new user
    with the new-user questions' defaults and the given name."""
    c.expect("No record: Enter as new user")
    c.send("Y")
    c.expect("Is this OK")
    c.send("Y")
    c.expect("your 'nym")
    c.send(name + "\r")
    c.expect("OK? (Y/N/A)")
    c.send("Y")


def turned_away(port):
    """Dials and reads until the modem closes the line (a busy line says
    so and closes); returns what it said and how many seconds that took."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        got = b""
        while True:
            chunk = s.recv(256)
            if not chunk:
                break
            got += chunk
    return got, time.monotonic() - start


def start_download(c, name):
    """At a directory room's prompt: asks for a ZMODEM download of name with
    no hang-up after it and says it is ready; the board starts the sender."""
    c.send("D")
    c.expect("Download")
    c.send("z")
    c.expect("filename")
    c.send(name + "\r")
    c.expect("Hang up after file transfer")
    c.send("N")
    c.expect("Ready for file transfer")
    c.send("Y")


def settled_call(port, end, alive, **caller_args):
    """Calls the port until a call is answered and stays up 1.5 s: a modem
    still setting up, or hanging up the call before, says BUSY and closes.
    A board that is slow to look at its line (a loaded machine) leaves the
    call unanswered for a while, so the call counts only once the modem has
    spoken to it. None when the time is past end or alive() says the board
    has gone."""
    while True:
        try:
            c = Caller("127.0.0.1", port, timeout=30, **caller_args)
            c.answer_more = True
            settle = time.monotonic() + 1.5
            while not c.closed and time.monotonic() < end and (
                    time.monotonic() < settle or not (c.negotiated or c.data)):
                c.poll(0.2)
            if not c.closed and (c.negotiated or c.data) and b"BUSY" not in c.data:
                return c
            c.close()
        except OSError:
            pass
        if time.monotonic() > end or not alive():
            return None
        time.sleep(0.5)


def stored_messages(data):
    """The messages of a MSG.DAT image: each starts at a 0xFF byte with its
    room, attribute and number, then letter-value fields up to M and the
    text; all values end with a NUL."""
    out = []
    at = data.find(b"\xff")
    while at >= 0 and at + 3 < len(data):
        room, attr = data[at + 1], data[at + 2]
        p = at + 3
        end = data.index(b"\0", p)
        number = data[p:end].decode("latin-1")
        p = end + 1
        fields = {}
        while p < len(data) and data[p:p + 1] != b"M":
            end = data.index(b"\0", p + 1)
            fields[chr(data[p])] = data[p + 1:end].decode("latin-1")
            p = end + 1
        end = data.index(b"\0", p + 1)
        out.append({"room": room, "attr": attr, "number": number, "fields": fields,
                    "text": data[p + 1:end].decode("latin-1")})
        at = data.find(b"\xff", end)
    # The empty ring past the last message holds no marker; a message
    # without a number is the placeholder of a new file.
    return [m for m in out if m["number"] not in ("", "1")]


# LOG.DAT: the record size and the flag bits the tests change.
LOG_RECORD = 1099
AIDE = (1093, 4)
SYSOP = (1094, 2)
NODE = (1094, 3)
UNVERIFIED = (1095, 6)



MONTHS = {m: i for i, m in enumerate(
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"])}
TRAP_STAMP = re.compile(r"^(\d\d)([A-Z][a-z][a-z])(\d\d) (\d\d):(\d\d):(\d\d):  ")


def trap_step_back(text):
    """The first pair of trap-file lines whose second is stamped earlier
    than the first, or None when the stamps never go back."""
    last = None
    for line in text.splitlines():
        m = TRAP_STAMP.match(line)
        if not m:
            continue
        y, mon, d, hh, mm, ss = m.groups()
        stamp = (int(y), MONTHS.get(mon, -1), int(d), int(hh), int(mm), int(ss))
        if last is not None and stamp < last[0]:
            return last[1], line
        last = (stamp, line)
    return None
