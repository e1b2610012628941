"""Callers on the built-in telnet modem of the real board: the carrier log
lines, the busy line for a second caller, the next caller answered, and the
speed taken from numeric and from verbal result codes."""

import os
import re
import subprocess
import time

import caller
import harness
from board import free_port, turned_away


class Line(harness.ScratchTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.port = free_port()
        self.set_modem("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % self.port)

    def set_modem(self, text):
        with open(self.path("MODEM.VEL"), "w") as f:
            f.write(text)

    def set_config(self, keyword, value):
        with open(self.path("CONFIG.VEL"), "rb") as f:
            text = f.read()
        text = re.sub(rb"(?m)^#" + keyword.encode() + rb"\s.*$",
                      ("#%s %s" % (keyword, value)).encode(), text)
        with open(self.path("CONFIG.VEL"), "wb") as f:
            f.write(text)

    def start(self):
        out = open(self.path("console.out"), "wb")
        env = dict(os.environ, QVEL_HEADLESS="1")
        proc = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        out.close()
        self.addCleanup(self.stop, proc)
        # The greeting on the console comes after the modem was set up: a
        # caller before that finds the line busy, as on a real modem.
        self.wait_for_file(lambda: b" messages " in open(self.path("console.out"), "rb").read())
        return proc

    def stop(self, proc):
        harness.stop_process(proc)

    def trap(self):
        return harness.read_text(self.path("trap.log"))

    def wait_for_file(self, test, timeout=40):
        end = time.time() + timeout
        while time.time() < end:
            if test():
                return
            time.sleep(0.1)
        self.fail("timed out; trap file:\n%s" % self.trap())

    def count(self, text):
        return self.trap().count(text)

    def test_carrier_lines_busy_second_caller_and_the_next_call(self):
        self.start()
        a = caller.Caller("127.0.0.1", self.port)
        self.wait_for_file(lambda: self.count("Carrier-Detect (2400)") == 1)
        # A second caller hears that the line is busy and is closed; the
        # first call goes on.
        got, _ = turned_away(self.port)
        self.assertIn(b"BUSY", got)
        time.sleep(3)
        self.assertEqual(0, self.count("Carrier-Loss"), self.trap())
        a.sock.close()
        self.wait_for_file(lambda: self.count("Carrier-Loss") == 1)
        c = caller.Caller("127.0.0.1", self.port)
        self.wait_for_file(lambda: self.count("Carrier-Detect (2400)") == 2)
        c.sock.close()
        self.wait_for_file(lambda: self.count("Carrier-Loss") == 2)

    def test_numeric_and_verbal_result_codes_give_the_line_rate(self):
        for method, setup, rate in [("0", '"AT E0 V0 Q0 X4 S0=1"', 9600),
                                    ("3", '"AT E0 V1 Q0 X4 S0=1"', 2400)]:
            with self.subTest(method=method):
                self.set_config("DUMB_MODEM", method)
                self.set_config("MODSETUP", setup)
                self.set_modem("#COM1 TCP 127.0.0.1 %d TELNET %d\n" % (self.port, rate))
                if os.path.exists(self.path("trap.log")):
                    os.remove(self.path("trap.log"))
                proc = self.start()
                a = caller.Caller("127.0.0.1", self.port)
                self.wait_for_file(lambda: "Carrier-Detect (%d)" % rate in self.trap())
                a.sock.close()
                self.wait_for_file(lambda: "Carrier-Loss" in self.trap())
                self.stop(proc)


if __name__ == "__main__":
    harness.main()
