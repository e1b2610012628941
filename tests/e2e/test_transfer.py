"""Files between the board and a caller by ZMODEM, as a caller meets it: in
the demo's Files room, a caller with lrzsz on his side (rz and sz bridged to the telnet line) downloads a 200 KB binary file
that arrives byte for byte, then uploads one that lands in the room with
its FILEINFO.VEL record, its log line and its note in the room. And the
names a caller's sender chooses: on one board, over several calls, none
that a typed name could not have becomes part of the room, and the room's
FILEINFO.VEL holds only what the board wrote."""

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


def fileinfo_record(name, uploader, comment):
    """A record as the board writes it: each text zero-filled to its width."""
    field = lambda text, width: text.encode("latin-1").ljust(width, b"\0")
    return field(name, 13) + field(uploader, 31) + field(comment, 65)


lrzsz = unittest.skipUnless(shutil.which("rz") and shutil.which("sz"), "lrzsz is not installed")


class ZmodemBoard(board.BoardTest):
    def prepare(self):
        self.area = self.path("files")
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

    def notes(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return [m["text"] for m in board.stored_messages(f.read())]


@lrzsz
class Transfer(ZmodemBoard):
    def prepare(self):
        super().prepare()
        self.payload = os.urandom(200 * 1024)
        # Every byte value, the telnet escape and ZMODEM's own included.
        self.payload += bytes(range(256)) * 4 + b"\xff\xff\x18\x18\r\n\r\0"
        with open(os.path.join(self.area, "payload.bin"), "wb") as f:
            f.write(self.payload)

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
        self.assertIn("upfile.bin uploaded by Sue\n Comments: from the caller", self.notes())


@lrzsz
class SenderNamedUploads(ZmodemBoard):
    """The Files room starts with no files at all; the caller's sender names
    what it sends."""

    def prepare(self):
        super().prepare()
        for name in os.listdir(self.area):
            os.remove(os.path.join(self.area, name))
        self.sent = {
            "FILEINFO.VEL": fileinfo_record("forged.txt", "Sysop", "forged by a caller"),
            "fileinfo.vel": fileinfo_record("forged.txt", "Sysop", "forged in lower case"),
            "CON": b"a device\n", "a b.txt": b"a blank\n", "-x.txt": b"an option\n",
            "README.TXT": b"the caller's own readme\n", "other.bin": os.urandom(3000),
            "readme.txt": b"an impostor\n", "good.txt": b"a good file\n",
            "good.des": b"What the good file holds.\n",
        }
        for name, data in self.sent.items():
            with open(os.path.join(self.home, name), "wb") as f:
                f.write(data)

    def call_into_files(self, first=False):
        """A call of Sue's (her first makes her account) that goes to Files."""
        c = self.dial()
        if first:
            self.register(c, "su", "sue-pass-1", "Sue")
        else:
            self.login(c, "su", "sue-pass-1")
            c.expect("Lobby> ")
        c.send(".GFiles\r")
        c.expect("Files] ")
        return c

    def drop_line(self, c):
        """The caller goes without a word; the next one waits until the
        board has seen it."""
        c.close()
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)

    def room(self):
        return sorted(os.listdir(self.area))

    def fileinfo(self):
        path = os.path.join(self.area, "FILEINFO.VEL")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def upload(self, c, letter, names, typed=None, comment="", asks=False):
        """Starts an upload from the room prompt and runs sz over the names;
        returns what the board says from then on up to the next question or
        prompt (the batch's comment question, or the room prompt)."""
        c.send("U")
        c.expect("Upload")
        c.send(letter)
        if typed is not None:
            c.expect("filename")
            c.send(typed + "\r")
            c.expect("comments")
            c.send(comment + "\r")
            c.expect("Hang up after file transfer")
            c.send("N")
        c.expect("Ready for file transfer")
        c.send("Y")
        c.expect("Yes")
        start = time.monotonic()
        argv = ["sz", "-b", "-e"] + ["./" + n if n.startswith("-") else n for n in names]
        self.assertEqual(0, c.bridge(argv, self.home), c.transcript())
        mark = c.mark
        c.expect("comments" if asks else "Files] ")
        self.assertLess(time.monotonic() - start, 9, "the closing handshake was lost\n" + c.transcript())
        return c.data[mark:c.mark].decode("latin-1")

    def test_no_name_a_typed_name_could_not_have_joins_the_room(self):
        c = self.call_into_files(first=True)
        # The room has no FILEINFO.VEL yet: the sender's would have become it.
        told = self.upload(c, "b", ["FILEINFO.VEL", "fileinfo.vel", "CON", "a b.txt", "-x.txt"])
        for name in ("FILEINFO.VEL", "fileinfo.vel", "CON", "a b.txt", "-x.txt"):
            self.assertIn("%s: Invalid filename. Not kept." % name, told)
        self.assertEqual([], self.room())
        self.drop_line(c)

        # A one-file upload is stored under the name the caller typed,
        # whatever his sender called it.
        c = self.call_into_files()
        self.upload(c, "z", ["README.TXT"], typed="README.TXT", comment="my readme")
        told = self.upload(c, "z", ["other.bin"], typed="typed.bin", comment="typed in")
        self.assertIn("other.bin kept as typed.bin.", told)
        self.assertEqual(["FILEINFO.VEL", "README.TXT", "typed.bin"], self.room())
        with open(os.path.join(self.area, "typed.bin"), "rb") as f:
            self.assertTrue(f.read() == self.sent["other.bin"], "typed.bin differs")
        board_wrote = (fileinfo_record("README.TXT", "Sue", "my readme") +
                       fileinfo_record("typed.bin", "Sue", "typed in"))
        self.assertEqual(board_wrote, self.fileinfo())
        self.drop_line(c)

        # A batch beside a file of the same name in another case, and a good
        # file with its description, each asked about and recorded.
        c = self.call_into_files()
        told = self.upload(c, "b", ["readme.txt", "good.txt", "good.des"], asks=True)
        self.assertIn("readme.txt: File exists. Not kept.", told)
        c.send("its description\r")
        c.expect("comments")
        c.send("a good one\r")
        c.expect("Files] ")
        c.send(".RT")
        c.expect("filename")
        c.send("readme.txt\r")
        c.expect("Files] ")
        self.assertIn(b"the caller's own readme", c.data)
        self.assertNotIn(b"an impostor", c.data)
        self.hang_up(c)

        self.assertEqual(["FILEINFO.VEL", "README.TXT", "good.des", "good.txt", "typed.bin"], self.room())
        with open(os.path.join(self.area, "README.TXT"), "rb") as f:
            self.assertEqual(self.sent["README.TXT"], f.read())
        board_wrote += (fileinfo_record("good.des", "Sue", "its description") +
                        fileinfo_record("good.txt", "Sue", "a good one"))
        self.assertEqual(board_wrote, self.fileinfo())
        trap = self.trap()
        self.assertIn("Zmodem upload of file README.TXT in room Files]", trap)
        self.assertIn("Zmodem upload of file typed.bin in room Files]", trap)
        self.assertIn("Batch upload of good.txt in room Files]", trap)
        self.assertNotIn("other.bin", trap)
        notes = self.notes()
        self.assertIn("typed.bin uploaded by Sue\n Comments: typed in", notes)
        self.assertIn("Batch upload by Sue\n good.des: its description\n good.txt: a good one\n", notes)
        self.assertFalse([n for n in notes if "Batch upload by Sue\n" == n], notes)


if __name__ == "__main__":
    harness.main()
