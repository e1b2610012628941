"""How long a start takes with the saved tables of an orderly stop (the
tables checked against the data files and loaded) and without them (a
full configuration from the data files), on two boards: the demo as it
ships, and one with a full message file (#MESSAGEK 8192, #NMESSAGES 32000,
a ring written round more than once).

Each figure is one `qvel -v` in the board's directory with no events to
run: the start, then the orderly stop that saves the tables again, so the
next run starts from them once more. The console is headless.

    cd bench && QVEL_BIN=../build python3 tables_start_bench.py

QVEL_TABLES_RUNS sets the runs per figure (default 10). The medians are
printed; the exit status is 0 either way (a measurement, not a test)."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
from board import free_port  # noqa: E402

RUNS = int(os.environ.get("QVEL_TABLES_RUNS", "10"))
TABLES = ("etc.tab", "log.tab", "msg.tab", "room.tab", "cron.tab")


def board(dir, messagek=None, nmessages=None):
    shutil.copytree(os.path.join(HERE, "..", "demo"), dir)
    with open(os.path.join(dir, "CRON.VEL"), "w") as f:
        f.write("; no events\n")
    with open(os.path.join(dir, "MODEM.VEL"), "w") as f:
        f.write("#COM1 TCP 127.0.0.1 %d TELNET 2400\n" % free_port())
    if messagek:
        path = os.path.join(dir, "CONFIG.VEL")
        with open(path, "rb") as f:
            text = f.read()
        text = re.sub(rb"(?m)^#MESSAGEK[ \t]+\S+", b"#MESSAGEK %d" % messagek, text)
        text = re.sub(rb"(?m)^#NMESSAGES[ \t]+\S+", b"#NMESSAGES %d" % nmessages, text)
        with open(path, "wb") as f:
            f.write(text)


def full_ring(size):
    """A ring of `size` bytes written round once and a half: messages of
    about 300 bytes, numbered on from where the first lap began."""
    out = bytearray(size)
    at, n = 0, 2
    written = 0
    while written < size * 3 // 2:
        body = ("Message %d of a full board. " % n) * 9
        msg = (b"\xff\x00\x00" + str(n).encode() + b"\0Aloader\0D700000000\0RLobby\0M"
               + body.encode() + b"\0")
        for k, b in enumerate(msg):
            out[(at + k) % size] = b
        at = (at + len(msg)) % size
        written += len(msg)
        n += 1
    # The tail of the message the last one cut into keeps no start marker.
    p = at
    while out[p % size] != 0xFF:
        p += 1
    for k in range(at, p):
        out[k % size] = ord("z")
    return bytes(out)


def run(dir, *args):
    env = dict(os.environ, QVEL_HEADLESS="1")
    start = time.monotonic()
    r = subprocess.run([harness.program("qvel")] + list(args) + ["-v"], cwd=dir, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    took = time.monotonic() - start
    if r.returncode != 0:
        sys.exit("qvel ended with %d:\n%s" % (r.returncode, r.stdout.decode("latin-1")[-2000:]))
    return took, r.stdout.decode("latin-1")


def measure(name, dir):
    run(dir, "-c")                  # configures once and saves the tables
    loaded = []
    for _ in range(RUNS):
        took, out = run(dir)
        if "Configuring" in out or "refused" in out:
            sys.exit("%s: the saved tables were not taken:\n%s" % (name, out[-2000:]))
        loaded.append(took)
    configured = []
    for _ in range(RUNS):
        for t in TABLES:
            os.remove(os.path.join(dir, t))
        took, out = run(dir)
        configured.append(took)
    print("%-22s with tables %7.1f ms   configuring %7.1f ms   (medians of %d)"
          % (name, 1000 * statistics.median(loaded), 1000 * statistics.median(configured), RUNS))


def main():
    top = tempfile.mkdtemp(prefix="qvel-tables-bench-")
    try:
        demo = os.path.join(top, "demo")
        board(demo)
        measure("demo board", demo)
        full = os.path.join(top, "full")
        board(full, 8192, 32000)
        os.makedirs(os.path.join(full, "msgs"), exist_ok=True)
        with open(os.path.join(full, "msgs", "MSG.DAT"), "wb") as f:
            f.write(full_ring(8192 * 1024))
        measure("full message file", full)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
