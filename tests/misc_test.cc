// The DOS-like name lookup, NUL-terminated texts, colour stripping and the
// overlapping block move.
#include "base/misc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "base/system.h"
#include "tests/scratch_dir.h"

namespace {

// Checks four base helpers by their visible results. The name and text tests work on real files in
// a scratch directory, so lookup, writing and reading run against the file system itself. The
// colour and block-move tests compare memory with expected values.
TEST(DosFindName, ExactThenTheOneEntryEqualIgnoringCase) {
  ScratchDir dir;
  std::filesystem::create_directory("help");
  dir.write("help/HELLO.HLP", "hi");
  // These stay two files only where the file system tells case apart; the ambiguous lookup below
  // depends on that.
  dir.write("help/Twin.txt", "a");
  dir.write("help/TWIN.TXT", "b");
  struct Case { const char* asked; const char* found; };
  const Case cases[] = {
      {"help/HELLO.HLP", "help/HELLO.HLP"},
      {"help/hello.hlp", "help/HELLO.HLP"},
      {"HELP/hello.hlp", ""},  // only the last component is matched loosely
      {"help/Twin.txt", "help/Twin.txt"},  // exact wins over the twins
      {"help/twin.txt", ""},               // two candidates: neither is meant
      {"help/nothere", ""},
      {"help/", "help/"},  // what exists is returned as named
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, core::dosFindName(c.asked)) << c.asked;
  EXPECT_TRUE(core::fileExists("help/hello.HLP"));
  EXPECT_FALSE(core::fileExists("help/twin.txt"));
}

TEST(NulStrings, WrittenAndReadBackWithTheirLimits) {
  ScratchDir dir;
  std::FILE* f = std::fopen("t.bin", "w+b");
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(core::writeNulString(f, "first"));
  // The length 8 puts the NUL and "here" inside the view, so the write itself has to stop at the
  // NUL.
  EXPECT_TRUE(core::writeNulString(f, std::string_view("cut\0here", 8)));
  std::fputs("a\r\nb\xff" "c", f);
  std::fputc(0, f);
  std::fputs("toolongtext", f);
  std::fputc(0, f);
  std::fputs("tail", f);  // no NUL before the end of the file
  std::rewind(f);
  EXPECT_EQ("first", core::readNulString(f, 80));
  EXPECT_EQ("cut", core::readNulString(f, 80));
  EXPECT_EQ("a\nbc", core::readNulString(f, 80));  // CR and 255 are skipped
  EXPECT_EQ("tool", core::readNulString(f, 4));
  EXPECT_EQ("ongtext", core::readNulString(f, 80));  // the rest of that text
  EXPECT_EQ("tail", core::readNulString(f, 80));
  EXPECT_EQ("", core::readNulString(f, 80));
  std::fclose(f);
}

TEST(NulStrings, AFullDeviceIsReportedAndTheWriteFails) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  if (!f) GTEST_SKIP() << "no /dev/full";
  // Unbuffered, so the device refuses the bytes during the write and not later at fclose.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::string said;
  core::setUserSink([&](std::string_view t) { said += t; });
  EXPECT_FALSE(core::writeNulString(f, "text"));
  // The sink refers to the local said, so it must go before the test returns.
  core::setUserSink(nullptr);
  std::fclose(f);
  EXPECT_EQ("\nDevice error\n", said);
}

TEST(StripColours, CodeAndItsCharacterGo) {
  struct Case { std::string in, out; };
  // The literals are split because B would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"\x01" "Bblue\x01" "0 text", "blue text"},
      {"\x01\x01x", "x"},
      {"end\x01", "end"},
      {"", ""},
  };
  for (Case c : cases) {
    core::stripColours(c.in);
    EXPECT_EQ(c.out, c.in);
  }
}

TEST(BlockMove, OverlapBothWaysAndPast64K) {
  // The bytes repeat every 256, so shifts of 7 and 9 still show a misplaced block.
  std::vector<uint8_t> buf(200000);
  std::iota(buf.begin(), buf.end(), 0);
  std::vector<uint8_t> want(buf);
  // The target lies above the source, so copying from the end keeps bytes not yet read intact.
  std::copy_backward(want.begin(), want.begin() + 150000, want.begin() + 150007);
  core::blockMove(buf.data() + 7, buf.data(), 150000);
  EXPECT_EQ(want, buf);
  std::copy(want.begin() + 9, want.begin() + 100009, want.begin());
  core::blockMove(buf.data(), buf.data() + 9, 100000);
  EXPECT_EQ(want, buf);
  core::blockMove(nullptr, nullptr, 0);
}

}  // namespace
