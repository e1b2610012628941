"""Files between the board and a caller by ZMODEM, as a caller meets it: in
the demo's Files room, a caller with lrzsz on his side (rz and sz bridged to the telnet line) downloads a 200 KB binary file
that arrives byte for byte, then uploads one that lands in the room with
its FILEINFO.VEL record, its log line and its note in the room."""

import os
import shutil
import time
import unittest

import board
import harness

FILEINFO_RECORD = 109


def fileinfo_records(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for at in range(0, len(data) - FILEINFO_RECORD + 1, FILEINFO_RECORD):
        rec = data[at:at + FILEINFO_RECORD]
        field = lambda a, b: rec[a:b].split(b"\0")[0].decode("latin-1")
        out.append((field(0, 13), field(13, 44), field(44, 109)))
    return out


@unittest.skipUnless(shutil.which("rz") and shutil.which("sz"), "lrzsz is not installed")
class Transfer(board.BoardTest):
    def prepare(self):
        self.area = self.path("files")
        self.payload = os.urandom(200 * 1024)
        # Every byte value, the telnet escape and ZMODEM's own included.
        self.payload += bytes(range(256)) * 4 + b"\xff\xff\x18\x18\r\n\r\0"
        with open(os.path.join(self.area, "payload.bin"), "wb") as f:
            f.write(self.payload)
        self.home = self.path("caller")
        os.mkdir(self.home)

    def trap(self):
        with open(self.path("trap.log"), "rb") as f:
            return f.read().decode("latin-1")

    def transfer(self, c, argv):
        """Runs the caller's side of a transfer and waits for the room prompt.
        Both protocol programs end their closing handshake at once when the
        other side's last bytes arrive; one that missed them repeats it for
        ten seconds and more, so a call that takes that long is a fault."""
        start = time.monotonic()
        self.assertEqual(0, c.bridge(argv, self.home), c.transcript())
        c.expect("Files] ")
        took = time.monotonic() - start
        print("%s took %.1f s" % (argv[0], took))
        self.assertLess(took, 9, "the closing handshake was lost\n" + c.transcript())

    def test_a_caller_downloads_and_uploads_by_zmodem(self):
        c = self.dial()
        self.register(c, "su", "sue-pass-1", "Sue")
        c.send(".GFiles\r")
        c.expect("Files]")

        c.send("D")
        c.expect("Download")
        c.send("z")
        c.expect("Zmodem")
        c.expect("filename")
        c.send("PAYLOAD.BIN\r")
        c.expect("File Size:")
        c.expect("Hang up after file transfer")
        c.send("N")
        c.expect("Ready for file transfer")
        c.send("Y")
        c.expect("Yes")
        self.transfer(c, ["rz", "-b", "-e"])
        with open(os.path.join(self.home, "payload.bin"), "rb") as f:
            got = f.read()
        self.assertEqual(len(self.payload), len(got), c.transcript())
        self.assertTrue(got == self.payload, "the download differs")

        upload = os.urandom(50 * 1024) + b"\xff\r\n\x18"
        with open(os.path.join(self.home, "upfile.bin"), "wb") as f:
            f.write(upload)
        c.send("U")
        c.expect("Upload")
        c.send("z")
        c.expect("filename")
        c.send("upfile.bin\r")
        c.expect("comments")
        c.send("from the caller\r")
        c.expect("Hang up after file transfer")
        c.send("N")
        c.expect("Ready for file transfer")
        c.send("Y")
        c.expect("Yes")
        self.transfer(c, ["sz", "-b", "-e", "upfile.bin"])
        self.hang_up(c)

        with open(os.path.join(self.area, "upfile.bin"), "rb") as f:
            self.assertTrue(f.read() == upload, "the upload differs")
        records = fileinfo_records(os.path.join(self.area, "FILEINFO.VEL"))
        self.assertIn(("upfile.bin", "Sue", "from the caller"), records)
        # The file that was there gets its empty record before the upload.
        self.assertIn(("payload.bin", "", ""), records)
        trap = self.trap()
        self.assertIn("Zmodem download of file PAYLOAD.BIN in room Files]", trap)
        self.assertIn("Zmodem upload of file upfile.bin in room Files]", trap)
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            notes = [m["text"] for m in board.stored_messages(f.read())]
        self.assertIn("upfile.bin uploaded by Sue\n Comments: from the caller", notes)


if __name__ == "__main__":
    harness.main()
