"""descimport and infodump in a scratch directory: DESCRIPT.ION lines become
FILEINFO.VEL records byte for byte, and the dumper shows every whole record
of a file, flags fields that run past their width and never writes."""

import os

import harness

RECORD = 109


def record(name=b"", uploader=b"", comment=b""):
    """One record as the board writes it: each text zero-filled."""
    def field(text, width):
        return text[:width].ljust(width, b"\0")
    out = field(name, 13) + field(uploader, 31) + field(comment, 65)
    assert len(out) == RECORD
    return out


class FileInfoToolsTest(harness.ScratchTest):

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # --- descimport --------------------------------------------------------------

    def test_descriptions_become_records(self):
        long_desc = b"d" * 100
        self.write("DESCRIPT.ION",
                   b"README.TXT The readme file\r\n"
                   b"\n"
                   b" starts with a blank\n"
                   b"TABBED.ZIP\tafter a tab\n"
                   b"LONG.ARC " + long_desc + b"\n"
                   b"ABCDEFGHIJKLMNOP.EXT too long a name\n"
                   b"\"quoted name\" is not special\n"
                   b"LAST.TXT no line end")
        r = self.run_program("descimport")
        self.assertExit(r, 0)
        self.assertEqual(b"descimport - DESCRIPT.ION importer for Quorvel 0.01\n", r.err)
        want = [
            (b"README.TXT", b"The readme file"),
            (b"", b""),
            (b"", b"starts with a blank"),
            (b"TABBED.ZIP", b"\tafter a tab"),
            (b"LONG.ARC", long_desc[:64]),
            (b"ABCDEFGHIJKLM", b"too long a name"),
            (b"\"quoted", b"name\" is not special"),
            (b"LAST.TXT", b"no line end"),
        ]
        data = self.read("FILEINFO.VEL")
        self.assertEqual(len(want) * RECORD, len(data))
        for i, (name, comment) in enumerate(want):
            rec = data[i * RECORD:(i + 1) * RECORD]
            with self.subTest(record=i + 1):
                # A 13-character name fills its field; the uploader's first
                # zero byte ends it.
                self.assertEqual(name.ljust(13, b"\0")[:13], rec[:13])
                self.assertEqual(0, rec[13])
                self.assertEqual(comment.ljust(65, b"\0"), rec[44:])
        out = r.out.split(b"\n")
        self.assertEqual(b"Filename       'README.TXT'", out[0])
        self.assertEqual(b"Comment        'The readme file'", out[1])
        self.assertEqual(b"Filename       'ABCDEFGHIJKLM'", out[10])

    def test_a_second_run_appends_again_after_the_old_records(self):
        old = record(b"OLD.TXT", b"Sysop", b"kept")
        self.write("FILEINFO.VEL", old)
        self.write("DESCRIPT.ION", b"MISSING.ZIP not in the directory\n")
        for _ in range(2):
            self.assertExit(self.run_program("descimport"), 0)
        data = self.read("FILEINFO.VEL")
        self.assertEqual(old, data[:RECORD])
        self.assertEqual(3 * RECORD, len(data))
        self.assertEqual(data[RECORD:2 * RECORD], data[2 * RECORD:])
        self.assertEqual(b"MISSING.ZIP\0\0", data[RECORD:RECORD + 13])

    def test_a_cut_fileinfo_is_padded_before_the_import(self):
        self.write("FILEINFO.VEL", record(b"A.TXT") + b"\x55" * 12)
        self.write("DESCRIPT.ION", b"B.TXT bee\n")
        r = self.run_program("descimport")
        self.assertExit(r, 0)
        data = self.read("FILEINFO.VEL")
        self.assertEqual(3 * RECORD, len(data))
        self.assertEqual(b"\x55" * 12 + bytes(97), data[RECORD:2 * RECORD])
        self.assertEqual(record(b"B.TXT", b"", b"bee"), data[2 * RECORD:])

    def test_without_descript_ion_an_empty_fileinfo_may_stay(self):
        r = self.run_program("descimport")
        self.assertExit(r, 255)
        self.assertIn(b"descimport: can't open file DESCRIPT.ION: No such file or directory\n",
                      r.err)
        self.assertEqual(b"", self.read("FILEINFO.VEL"))

    def test_unwritable_fileinfo_is_reported(self):
        self.write("DESCRIPT.ION", b"A.TXT a\n")
        os.mkdir(self.path("FILEINFO.VEL"))   # cannot be opened for appending
        r = self.run_program("descimport")
        self.assertExit(r, 255)
        self.assertIn(b"descimport: can't open file FILEINFO.VEL: ", r.err)

    # --- infodump ----------------------------------------------------------------

    def test_230_bytes_are_two_records(self):
        self.write("FILEINFO.VEL", record(b"GAME.ZIP", b"Tom Jones", b"A fine game") +
                   record(b"readme", b"", b"") + b"\xff" * 12)
        before = self.read("FILEINFO.VEL")
        r = self.run_program("infodump")
        self.assertExit(r, 0)
        self.assertEqual(b"infodump - FILEINFO.VEL dumper for Quorvel 0.01\n", r.err)
        self.assertEqual(
            b"\n-------- Record # 1 --------\n"
            b"Filename       'GAME.ZIP'\n"
            b"Uploaded by    'Tom Jones'\n"
            b"Comment        'A fine game'\n"
            b"\n-------- Record # 2 --------\n"
            b"Filename       'readme'\n"
            b"Uploaded by    ''\n"
            b"Comment        ''\n"
            b"\nDone, 2 records read\n", r.out, r.transcript())
        self.assertEqual(before, self.read("FILEINFO.VEL"))

    def test_fields_without_a_zero_byte_are_flagged(self):
        full = b"N" * 13 + b"U" * 31 + b"C" * 65
        twelve = record(b"TWELVECHARS1", b"x", b"y")
        self.write("FILEINFO.VEL", twelve + full + bytes(RECORD))
        r = self.run_program("infodump")
        self.assertExit(r, 0)
        out = r.out.decode("latin-1")
        first, second, third = out.split("\n-------- Record #")[1:]
        self.assertNotIn("\a", first)
        self.assertIn("Filename       'TWELVECHARS1'", first)
        self.assertEqual(
            " 2 --------\n"
            "\aFile name too long\nFilename       '%s'\n"
            "\aUploader name too long\nUploaded by    '%s'\n"
            "\aComment too long\nComment        '%s'\n" % ("N" * 13, "U" * 31, "C" * 65),
            second)
        self.assertTrue(third.startswith(" 3 --------\nFilename       ''\n"), third)
        self.assertTrue(out.endswith("\nDone, 3 records read\n"))

    def test_empty_file_and_wide_record_numbers(self):
        self.write("FILEINFO.VEL", b"")
        r = self.run_program("infodump")
        self.assertExit(r, 0)
        self.assertEqual(b"\nDone, 0 records read\n", r.out)
        self.write("FILEINFO.VEL", record(b"X") * 100)
        r = self.run_program("infodump")
        self.assertIn(b"\n-------- Record # 9 --------\n", r.out)
        self.assertIn(b"\n-------- Record #100 --------\n", r.out)
        self.assertTrue(r.out.endswith(b"\nDone, 100 records read\n"))

    def test_missing_file_is_reported(self):
        r = self.run_program("infodump")
        self.assertExit(r, 255)
        self.assertIn(b"infodump: can't read file FILEINFO.VEL: No such file or directory\n", r.err)
        self.assertEqual(b"", r.out)

    def test_lower_case_name_is_found_as_dos_would(self):
        self.write("fileinfo.vel", record(b"A.TXT"))
        r = self.run_program("infodump")
        self.assertExit(r, 0)
        self.assertIn(b"Filename       'A.TXT'", r.out)


if __name__ == "__main__":
    harness.main()
