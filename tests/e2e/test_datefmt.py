"""datefmt run as a batch file runs it: the format as its argument, the
stamp on standard output, the length of the line as the exit code."""

import os
import time

import harness

FEB15_1992 = "698161977"  # Sat Feb 15 13:52:57 1992 UTC
FEB13_1992 = "697989600"  # Thu Feb 13 14:00:00 1992 UTC


class DatefmtTest(harness.ScratchTest):

    def datefmt(self, *args, fake=FEB15_1992):
        env = dict(os.environ, TZ="UTC0")
        env.pop("QVEL_FAKE_TIME", None)
        if fake is not None:
            env["QVEL_FAKE_TIME"] = fake
        return self.run_program("datefmt", *args, env=env)

    def assertLine(self, result, text):
        self.assertEqual((text + "\n").encode("latin-1"), result.out, result.transcript())
        self.assertExit(result, (len(text) + 1) % 256)

    def test_no_argument_exits_255_silently(self):
        r = self.datefmt()
        self.assertExit(r, 255)
        self.assertEqual(b"", r.out, r.transcript())
        self.assertEqual(b"", r.err, r.transcript())

    def test_trap_file_stamp(self):
        r = self.datefmt("%y%b%D %X")
        self.assertLine(r, "92Feb15 13:52:57")
        self.assertExit(r, 17)

    def test_letters(self):
        cases = [
            ("%c", FEB15_1992, "Sat Feb 15 13:52:57 1992"),
            ("%a %A", FEB13_1992, "Thur Thursday"),
            ("%c", FEB13_1992, "Thu Feb 13 14:00:00 1992"),
            ("%x %I%p %j %U %W %w", FEB15_1992, "02/15/92 1PM 46 5 5 6"),
            ("%Y %Z 100%%", FEB15_1992, "1992 UTC 100%"),
            ("%q|%", FEB15_1992, "|"),
            ("%x %X", "0", "01/01/70 00:00:00"),  # a clock never set
        ]
        for fmt, fake, want in cases:
            with self.subTest(fmt=fmt, fake=fake):
                self.assertLine(self.datefmt(fmt, fake=fake), want)

    def test_roman_year_is_unknown_here(self):
        r = self.datefmt("%R")
        self.assertLine(r, "")
        self.assertExit(r, 1)

    def test_further_arguments_are_ignored(self):
        self.assertLine(self.datefmt("%y", "%Y", "more"), "92")

    def test_cut_at_the_last_piece_that_fits(self):
        # Eight "February " make 72; the ninth month name would pass 79.
        self.assertLine(self.datefmt("%B " * 10), "February " * 8)
        self.assertLine(self.datefmt("x" * 100), "x" * 79)
        self.assertLine(self.datefmt("no letters at all"), "no letters at all")

    def test_real_clock_without_the_test_aid(self):
        before = time.time()
        r = self.datefmt("%Y%m%D%H%M", fake=None)
        after = time.time()
        allowed = {time.strftime("%Y%-m%d%-H%M", time.gmtime(t)) for t in (before, after)}
        self.assertIn(r.out.decode().strip(), allowed, r.transcript())


if __name__ == "__main__":
    harness.main()
