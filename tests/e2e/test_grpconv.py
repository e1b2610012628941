"""grpconv in a scratch directory: the old group file becomes a 64-group
GRP.DAT with GRP.OLD beside it, and every refusal leaves the files alone."""

import os

import harness

ENTRY = 114
PROMPT = b"Press ENTER to continue, or ESC to abort\n"


def group(name, gen, flags=1, description=b"", reserved=0):
    """One group entry as the board stores it."""
    entry = bytearray(ENTRY)
    entry[0:len(name)] = name
    entry[31] = gen
    entry[32:32 + len(description)] = description
    entry[112] = flags
    entry[113] = reserved
    return bytes(entry)


def old_file(count):
    """An old group file of `count` entries, each one distinct."""
    out = b"".join(group(b"Group %d" % i, i % 128, description=b"entry %d" % i,
                         reserved=i & 0xFF) for i in range(count))
    assert len(out) == count * ENTRY
    return out


class GrpconvTest(harness.ScratchTest):

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def convert(self, key=b"\n"):
        return self.run_program("grpconv", stdin=key)

    def assertBanner(self, result):
        out = result.out
        self.assertTrue(out.startswith(b"grpconv - group file converter for Quorvel 41x"),
                        result.transcript())
        lines = out.split(b"\n")
        # Name, blank, six lines, blank, three lines, blank, terms, blank, prompt.
        self.assertEqual(b"", lines[1], result.transcript())
        self.assertEqual(b"", lines[8], result.transcript())
        self.assertEqual(b"", lines[12], result.transcript())
        self.assertEqual(b"", lines[14], result.transcript())
        self.assertIn(b"GRP.OLD", lines[9])
        self.assertEqual(PROMPT.rstrip(b"\n"), lines[15], result.transcript())

    def test_old_file_is_padded_to_64_groups(self):
        old = old_file(32)
        self.write("GRP.DAT", old)
        r = self.convert()
        self.assertExit(r, 0)
        self.assertBanner(r)
        self.assertTrue(r.out.endswith(PROMPT + b"Conversion complete.\n"), r.transcript())
        self.assertEqual(b"", r.err)
        new = self.read("GRP.DAT")
        self.assertEqual(7296, len(new))
        self.assertEqual(old, new[:3648])
        self.assertEqual(bytes(3648), new[3648:])
        self.assertEqual(old, self.read("GRP.OLD"))

    def test_sizes_other_than_32_groups(self):
        cases = [
            ("already 64 groups: copied unchanged", old_file(64), old_file(64)),
            ("a partial last entry is dropped", old_file(10) + b"\x55" * 50,
             old_file(10) + bytes(54 * ENTRY)),
            ("more than 64 groups: nothing cut", old_file(70), old_file(70)),
            ("an empty old file: 64 unused groups", b"", bytes(7296)),
        ]
        for what, old, want in cases:
            with self.subTest(what):
                for name in ("GRP.DAT", "GRP.OLD"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.write("GRP.DAT", old)
                r = self.convert()
                self.assertExit(r, 0)
                self.assertEqual(want, self.read("GRP.DAT"), what)
                self.assertEqual(old, self.read("GRP.OLD"), what)

    def test_second_run_refuses_and_changes_nothing(self):
        self.write("GRP.DAT", old_file(32))
        self.assertExit(self.convert(), 0)
        new, old = self.read("GRP.DAT"), self.read("GRP.OLD")
        r = self.convert()
        self.assertExit(r, 255)
        self.assertTrue(r.out.endswith(PROMPT + b"GRP.OLD already exists, aborting!\n"),
                        r.transcript())
        self.assertEqual(new, self.read("GRP.DAT"))
        self.assertEqual(old, self.read("GRP.OLD"))

    def test_missing_group_file_is_reported(self):
        r = self.convert()
        self.assertExit(r, 2)   # ENOENT
        self.assertEqual(b"GRP.DAT: No such file or directory\n", r.err, r.transcript())
        self.assertTrue(r.out.endswith(PROMPT), r.transcript())
        self.assertEqual([], os.listdir(self.dir))

    def test_escape_or_no_answer_aborts_untouched(self):
        old = old_file(32)
        for key in (b"\x1b", b""):
            with self.subTest(key=key):
                self.write("GRP.DAT", old)
                r = self.convert(key)
                self.assertExit(r, 255)
                self.assertTrue(r.out.endswith(PROMPT), r.transcript())
                self.assertEqual(b"", r.err)
                self.assertEqual(["GRP.DAT"], os.listdir(self.dir))
                self.assertEqual(old, self.read("GRP.DAT"))

    def test_any_other_key_continues(self):
        self.write("GRP.DAT", old_file(32))
        r = self.convert(b"y")
        self.assertExit(r, 0)
        self.assertEqual(7296, len(self.read("GRP.DAT")))


if __name__ == "__main__":
    harness.main()
