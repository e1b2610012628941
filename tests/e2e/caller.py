"""A scripted caller for the end-to-end tests: connects to the board's TCP
modem, answers the telnet negotiation as an ordinary client does (it agrees
to the options the modem offers and refuses the rest), and offers send() and
expect() over the decoded text with a transcript of both directions."""

import os
import select
import socket
import subprocess
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE = 0, 1, 3, 24
HE_MAY = {BINARY, ECHO, SGA}
WE_WILL = {BINARY, SGA}
# The prompt of a full screen (the pause of the output layer).
MORE = b"<[Enter]"
MORE_END = b"> "   # every full-screen prompt ends so


class CallerError(AssertionError):
    pass


class Caller:
    def __init__(self, host="127.0.0.1", port=2323, telnet=True, timeout=10.0, sock=None,
                 terminal_type=None):
        """sock: a connected stream to use instead of dialling host and port
        (the local end of a client program that carries the call)."""
        self.telnet = telnet
        # A client that tells its terminal type when asked (TTYPE);
        # without one it refuses the option, as before.
        self.terminal_type = terminal_type
        self._sub = bytearray()
        self.timeout = timeout
        self.data = b""
        self.mark = 0
        self.log = []
        self.closed = False
        # With answer_more set, expect() presses Enter at every full screen
        # met on the way to the text it waits for.
        self.answer_more = False
        self._state = 0
        self._verb = 0
        self._cr = False
        self._do = set()     # options the modem performs with our agreement
        self._will = set()   # options we perform
        self._sink = None    # while a program is bridged: where decoded bytes go
        if sock is None:
            self.sock = socket.create_connection((host, port), timeout=timeout)
            self.log.append("-- connected to %s %d" % (host, port))
        else:
            self.sock = sock
            self.log.append("-- on a stream of its own")

    @property
    def negotiated(self):
        """Whether the far end has begun the telnet negotiation (the modem
        took the call)."""
        return bool(self._do or self._will)

    # -- sending -------------------------------------------------------------
    def send(self, text):
        raw = text.encode("latin-1") if isinstance(text, str) else bytes(text)
        self.log.append(">> %r" % raw)
        out = bytearray()
        for c in raw:
            if self.telnet and c == IAC:
                out.append(IAC)
            out.append(c)
            if self.telnet and c == 13 and BINARY not in self._will:
                out.append(0)
        self.sock.sendall(bytes(out))

    def _reply(self, verb, opt):
        self.sock.sendall(bytes([IAC, verb, opt]))

    # -- receiving -----------------------------------------------------------
    def _decode(self, chunk):
        got = bytearray()
        for c in chunk:
            if not self.telnet:
                got.append(c)
            elif self._state == 0:
                if c == IAC:
                    self._state = 1
                elif self._cr and c == 0 and BINARY not in self._do:
                    self._cr = False
                else:
                    got.append(c)
                    self._cr = c == 13
            elif self._state == 1:
                if c == IAC:
                    got.append(0xFF)
                    self._state = 0
                elif c >= WILL:
                    self._verb = c
                    self._state = 2
                elif c == SB:
                    self._state = 3
                else:
                    self._state = 0
            elif self._state == 2:
                self._option(self._verb, c)
                self._state = 0
            elif self._state == 3:
                if c == IAC:
                    self._state = 4
                else:
                    self._sub.append(c)
            else:
                if c == SE:
                    self._subnegotiation(bytes(self._sub))
                    self._sub = bytearray()
                    self._state = 0
                else:
                    self._sub.append(c)
                    self._state = 3
        if got and self._sink is not None:
            self._sink(bytes(got))
        elif got:
            self.log.append("<< %r" % bytes(got))
            self.data += bytes(got)

    def _option(self, verb, opt):
        if verb == WILL:
            if opt not in HE_MAY:
                self._reply(DONT, opt)
            elif opt not in self._do:
                self._do.add(opt)
                self._reply(DO, opt)
        elif verb == WONT:
            if opt in self._do:
                self._do.discard(opt)
                self._reply(DONT, opt)
        elif verb == DO:
            if opt not in WE_WILL and not (opt == TTYPE and self.terminal_type):
                self._reply(WONT, opt)
            elif opt not in self._will:
                self._will.add(opt)
                self._reply(WILL, opt)
        elif opt in self._will:
            self._will.discard(opt)
            self._reply(WONT, opt)

    def _subnegotiation(self, sub):
        if sub[:2] == bytes([TTYPE, 1]) and self.terminal_type:
            self.sock.sendall(bytes([IAC, SB, TTYPE, 0]) + self.terminal_type.encode() +
                              bytes([IAC, SE]))

    def poll(self, seconds):
        if self.closed:
            return
        ready, _, _ = select.select([self.sock], [], [], seconds)
        if not ready:
            return
        try:
            chunk = self.sock.recv(65536)
        except (ConnectionResetError, OSError):
            chunk = b""
        if not chunk:
            self.closed = True
            self.log.append("-- closed by the far end")
        else:
            self._decode(chunk)

    def expect(self, text, timeout=None):
        """Waits for text in what arrived since the last match and consumes
        up to it; raises CallerError with the transcript when it does not
        come."""
        want = text.encode("latin-1") if isinstance(text, str) else bytes(text)
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            at = self.data.find(want, self.mark)
            more = self.data.find(MORE, self.mark) if self.answer_more else -1
            # A full screen waits for a key; the caller reads on, once the
            # prompt is whole: the board looks for keys while it writes
            # the prompt, and would take an early Enter as one of those.
            close = self.data.find(MORE_END, more) if more >= 0 else -1
            if more >= 0 and (at < 0 or more < at) and close >= 0:
                self.mark = close + len(MORE_END)
                self.send("\r")
                continue
            if at >= 0 and (more < 0 or at < more):
                self.mark = at + len(want)
                return self.data[:self.mark]
            left = end - time.monotonic()
            if self.closed or left <= 0:
                self.log.append("-- expected %r, not seen" % want)
                raise CallerError("expected %r\n%s" % (want, self.transcript()))
            self.poll(min(left, 0.2))

    def expect_close(self, timeout=None):
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self.closed and time.monotonic() < end:
            self.poll(0.2)
        if not self.closed:
            raise CallerError("the line stayed up\n%s" % self.transcript())

    def bridge(self, argv, cwd, timeout=120):
        """Runs a program (a transfer protocol on the caller's side) with its
        standard input and output joined to the line: what the board sends
        reaches the program telnet-decoded, what the program writes goes out
        telnet-escaped. What arrived since the last match goes to it first.
        Returns the program's exit status; its standard error is kept in the
        transcript."""
        err = open(os.path.join(cwd, ".bridge.err"), "w+b")
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err)
        self.log.append("-- bridged to %r" % (argv,))
        out_fd = proc.stdout.fileno()

        def to_program(chunk):
            try:
                proc.stdin.write(chunk)
                proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

        early, self.data = self.data[self.mark:], self.data[:self.mark]
        if early:
            to_program(early)
        self._sink = to_program
        end = time.monotonic() + timeout
        try:
            while True:
                if time.monotonic() > end:
                    proc.kill()
                    raise CallerError("%r did not end\n%s" % (argv, self.transcript()))
                fds = [out_fd] + ([] if self.closed else [self.sock])
                ready, _, _ = select.select(fds, [], [], 0.2)
                if out_fd in ready:
                    chunk = os.read(out_fd, 65536)
                    if not chunk:
                        break
                    out = bytearray()
                    for c in chunk:
                        if self.telnet and c == IAC:
                            out.append(IAC)
                        out.append(c)
                        if self.telnet and c == 13 and BINARY not in self._will:
                            out.append(0)
                    self.sock.sendall(bytes(out))
                if self.sock in ready:
                    self.poll(0)
            code = proc.wait(timeout=30)
        finally:
            self._sink = None
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            for pipe in (proc.stdin, proc.stdout):
                try:
                    pipe.close()
                except (BrokenPipeError, OSError):
                    pass
            err.seek(0)
            self.log.append("-- %r ended, stderr: %r" % (argv[0], err.read()[-2000:]))
            err.close()
        self.log.append("-- exit %r" % proc.returncode)
        return code

    def transcript(self):
        return "\n".join(self.log)

    def close(self):
        try:
            self.sock.close()
        finally:
            self.closed = True
