"""Callers by SSH, as they meet the board with the OpenSSH client: one
board with a telnet and an SSH listener on its one line. An SSH caller gets
the greeting with no password asked by SSH, registers, writes and reads a
message; a telnet caller arriving meanwhile hears BUSY and the SSH call
goes on. A telnet call in turn turns an SSH caller away the same way. A
ZMODEM download over SSH arrives byte for byte. The host key is made once,
readable by the board's user only, and is the same after a restart."""

import os
import shutil
import socket
import stat
import subprocess
import time
import unittest

import board
import harness
from caller import Caller

try:
    import pexpect
except ImportError:   # the CI's package list installs it
    pexpect = None

needs = unittest.skipUnless(pexpect and shutil.which("ssh") and shutil.which("rz"),
                            "needs pexpect, the OpenSSH client and lrzsz")


@needs
class SshCallers(board.BoardTest):
    def prepare(self):
        self.ssh_port = board.free_port()
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)
            f.write("#COM1 SSH 127.0.0.1 %d\n" % self.ssh_port)
        self.home = self.path("caller")
        os.mkdir(self.home)
        self.known = self.path("caller", "known_hosts")
        self.payload = os.urandom(100 * 1024) + bytes(range(256)) * 4 + b"\xff\x18\x18~.\r\n\0"
        with open(self.path("files", "payload.bin"), "wb") as f:
            f.write(self.payload)

    def ssh_args(self, strict="accept-new"):
        # -F /dev/null: the machine's own client settings play no part.
        return ["-F", "/dev/null", "-p", str(self.ssh_port), "-e", "none",
                "-o", "StrictHostKeyChecking=" + strict,
                "-o", "UserKnownHostsFile=" + self.known,
                "-o", "BatchMode=yes", "-o", "ConnectTimeout=20", "caller@127.0.0.1"]

    def spawn(self, strict="accept-new"):
        """The OpenSSH client on a terminal of its own, as a caller runs it."""
        env = dict(os.environ, TERM="xterm")
        c = pexpect.spawn("ssh", self.ssh_args(strict), env=env, timeout=30,
                          dimensions=(24, 80))
        self.addCleanup(c.close, force=True)
        return c

    def piped(self):
        """The OpenSSH client with its input and output on a socket the
        test's Caller reads, so that a transfer program can be bridged to
        the call. -tt asks for a terminal all the same."""
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen(["ssh", "-tt"] + self.ssh_args(), stdin=theirs, stdout=theirs,
                                stderr=subprocess.DEVNULL)
        theirs.close()
        self.addCleanup(harness.stop_process, proc)
        c = Caller(telnet=False, timeout=30, sock=ours)
        c.answer_more = True
        self.addCleanup(c.close)
        return c, proc

    def wait_greeting(self):
        end = time.monotonic() + 60
        while " messages " not in self.console():
            self.assertLess(time.monotonic(), end, self.console())
            time.sleep(0.2)

    def test_ssh_and_telnet_share_the_line(self):
        self.wait_greeting()
        key = self.path("SSHHOST.KEY")
        # The key is made when the line opens, which on a loaded machine may
        # come a moment after the console's greeting.
        end = time.monotonic() + 30
        while not os.path.exists(key):
            self.assertLess(time.monotonic(), end, "no host key was made")
            time.sleep(0.1)
        self.assertEqual(0o600, stat.S_IMODE(os.stat(key).st_mode))
        with open(key, "rb") as f:
            made = f.read()

        # The SSH caller: no password from SSH, the board's own login.
        s = self.spawn()
        i = s.expect(["your initials", "assword:"])
        self.assertEqual(0, i, "SSH asked for a password")
        s.send("sh\r")
        s.expect("password")
        s.send("shell-pass-1\r")
        s.expect("No record: Enter as new user")
        s.send("Y")
        s.expect("Is this OK")
        s.send("Y")
        s.expect("your 'nym")
        s.send("Shell Caller\r")
        s.expect(r"OK\? \(Y/N/A\)")
        s.send("Y")
        s.expect("Lobby> ")

        # A telnet caller meanwhile hears BUSY and is closed ...
        got, _ = board.turned_away(self.port)
        self.assertIn(b"BUSY", got)
        # ... and the SSH call goes on: a message written and read back.
        s.send("E")
        s.expect("Use an empty line to end.")
        s.send("Sent through the secure shell\r\r")
        s.expect("Entry command:")
        s.send("S")
        s.expect("Lobby> ")
        s.send("F")
        s.expect("Sent through the secure shell")
        s.expect("Lobby> ")
        s.send("T")
        s.expect("Confirm")
        s.send("Y")
        s.expect(pexpect.EOF)
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)

        # A telnet call, and an SSH caller meanwhile is told the line is busy.
        c = self.dial()
        self.login(c, "sh", "shell-pass-1")
        c.expect("Lobby> ")
        busy = self.spawn()
        busy.expect("BUSY")
        busy.expect(pexpect.EOF)
        c.send("F")
        c.expect("Sent through the secure shell")
        c.expect("Lobby> ")
        self.hang_up(c)

        # The same host key after a restart: a client that knows it connects
        # without being asked, and the key file is unchanged.
        self.restart_board()
        self.wait_greeting()
        with open(key, "rb") as f:
            self.assertEqual(made, f.read())

        # ZMODEM over SSH: the channel carries every byte as it is.
        c, proc = self.settled_ssh_call()
        self.login(c, "sh", "shell-pass-1")
        c.expect("Lobby> ")
        c.send(".GFiles\r")
        c.expect("Files]")
        board.start_download(c, "PAYLOAD.BIN")
        c.expect("Yes")
        start = time.monotonic()
        self.assertEqual(0, c.bridge(["rz", "-b", "-e"], self.home), c.transcript())
        c.expect("Files] ")
        print("rz over SSH took %.1f s" % (time.monotonic() - start))
        with open(os.path.join(self.home, "payload.bin"), "rb") as f:
            got = f.read()
        self.assertEqual(len(self.payload), len(got))
        self.assertTrue(got == self.payload, "the download differs")
        self.hang_up(c)
        proc.wait(timeout=30)

    def settled_ssh_call(self):
        """An SSH call (host key checked strictly) once the restarted
        board's line is ready: a modem still being set up says BUSY."""
        end = time.monotonic() + 60
        while True:
            c, proc = self.piped()
            while not c.closed and b"your initials" not in c.data and b"BUSY" not in c.data:
                self.assertLess(time.monotonic(), end, c.transcript())
                c.poll(0.2)
            if b"your initials" in c.data:
                return c, proc
            c.close()
            proc.wait(timeout=30)
            self.assertLess(time.monotonic(), end, c.transcript())
            time.sleep(0.5)


if __name__ == "__main__":
    harness.main()
