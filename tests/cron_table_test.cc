/*
 * Exercises the event table: CRON.VEL parsed into the global cron state, one event packed to and
 * from its byte image, and the whole table saved to and loaded from cron.tab. The fixture points
 * homePath at a scratch directory and gathers console text, so warnings can be compared word for
 * word. Paths that end the process run in a death-test child, where the same text goes to stderr.
 * The cron state is shared by the whole process, so it is reset around each fixture test.
 */
#include "base/cron_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/system.h"
#include "scratch_dir.h"

namespace {

class CronTable : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::resetCronState();
    core::cfg().homePath = dir.path();
    // The sink holds this fixture's address, so TearDown has to take it out before printed is
    // destroyed.
    core::setConsoleSink([this](std::string_view s) { printed += s; });
  }
  void TearDown() override {
    core::setConsoleSink(nullptr);
    core::resetCronState();
    core::resetState();
  }
  ScratchDir dir;
  std::string printed;
};

// Body for EXPECT_EXIT, which matches only stderr, so console text is sent there. An empty text
// writes no file at all. The closing exit(0) makes a read that returns normally miss the expected
// code 7 or 1.
void readToStderr(const ScratchDir& dir, const std::string& text) {
  core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
  if (!text.empty()) dir.write("CRON.VEL", text);
  core::readCronFile();
  std::exit(0);
}

}  // namespace

TEST(CronEventCodec, KnownByteImage) {
  // type LOCAL, text "Harbour", hours 0 and 23, Sunday and Saturday,
  // redo -90 (zapped), retry 15, lastRun 0x11223344, lastTry 0x55667788.
  uint8_t img[core::kCronEventSize] = {};
  // Layout: type at 0, text from 1 to 31, 24 hour flags from 32, 7 day flags from 56 with Sunday
  // first, redo at 63, retry at 65, lastRun at 67, lastTry at 71. Numbers are stored low byte
  // first and the record ends at 75.
  img[0] = 4;
  std::memcpy(img + 1, "Harbour", 7);
  img[31] = 0xAB;                  // the unused last byte of the text
  img[32] = 1;
  img[32 + 23] = 1;
  img[56] = 1;
  img[62] = 1;
  // As 16 bits, -90 is 0xFFA6, so A6 comes before FF.
  img[63] = 0xA6; img[64] = 0xFF;  // -90
  img[65] = 0x0F; img[66] = 0x00;
  img[67] = 0x44; img[68] = 0x33; img[69] = 0x22; img[70] = 0x11;
  img[71] = 0x88; img[72] = 0x77; img[73] = 0x66; img[74] = 0x55;

  core::CronEvent e = core::decodeCronEvent(img);
  EXPECT_EQ(core::CRON_LOCAL, e.type);
  EXPECT_EQ("Harbour", e.text);
  EXPECT_EQ(1, e.hours[0]);
  EXPECT_EQ(0, e.hours[1]);
  EXPECT_EQ(1, e.hours[23]);
  EXPECT_EQ(1, e.days[0]);
  EXPECT_EQ(1, e.days[6]);
  EXPECT_EQ(-90, e.redo);
  EXPECT_EQ(15, e.retry);
  EXPECT_EQ(0x11223344u, e.lastRun);
  EXPECT_EQ(0x55667788u, e.lastTry);

  // The comparison covers the whole record, so the 0xAB at offset 31 must survive decoding and
  // encoding even though it is no part of e.text.
  uint8_t back[core::kCronEventSize];
  core::encodeCronEvent(e, back);
  EXPECT_EQ(0, std::memcmp(img, back, sizeof img));
}

TEST_F(CronTable, ReadsEventsWithWarnings) {
  dir.write("CRON.VEL",
            "; comment\n"
            "#HOURS 5\n"  // before the first #DO: ignored
            "#DO network \"Harbour Light\"\n"
            "#HOURS 2 any 24 -1\n"
            "#DAYS Mon fri Sunday\n"
            "#REDO_TIME 60\n"
            "#RETRY_TIME -15\n"
            "#PRIORITY 3\n"
            "#DO SHELL_1 \"$echo a very long command line that goes on\"\n"
            "#HOURS 3\n"
            "#DAYS Sat\n"
            "#DO BOGUS x\n"
            "#WHATEVER\n");
  core::readCronFile();
  // Hours run from 0 to 23 and days go by three letters in either case, so "fri" passes and
  // "Sunday" does not. A bad word costs only itself: the rest of its line still counts.
  EXPECT_EQ("CRON.VEL - Warning: Invalid hour 24 \n"
            "CRON.VEL - Warning: Invalid hour -1 \n"
            "CRON.VEL - Warning: Unknown day Sunday \n"
            "CRON.VEL - Warning: Unknown variable #PRIORITY\n"
            "CRON.VEL - Warning: Unknown variable #WHATEVER\n",
            printed);
  const core::CronState& s = core::cronState();
  // lastSlot is an index, so three #DO lines give 2. The BOGUS line uses up a slot too, though
  // that slot stays unused.
  EXPECT_EQ(2, s.lastSlot);
  EXPECT_EQ(0, s.cursor);
  const core::CronEvent& net = s.events[0];
  EXPECT_EQ(core::CRON_NETWORK, net.type);
  EXPECT_EQ("Harbour Light", net.text);
  for (int h = 0; h < 24; ++h) EXPECT_EQ(1, net.hours[size_t(h)]) << h;  // Any
  EXPECT_EQ((std::array<uint8_t, 7>{0, 1, 0, 0, 0, 1, 0}), net.days);
  EXPECT_EQ(60, net.redo);
  EXPECT_EQ(-15, net.retry);
  const core::CronEvent& shell = s.events[1];
  EXPECT_EQ(core::CRON_SHELL_1, shell.type);
  EXPECT_EQ("$echo a very long command lin", shell.text);  // 29 characters
  EXPECT_EQ(1, shell.hours[3]);
  // Hour 5 came before the first #DO and must not leak into a later event.
  EXPECT_EQ(0, shell.hours[5]);
  EXPECT_EQ(core::CRON_UNUSED, s.events[2].type);  // unknown type name
  EXPECT_EQ(core::CRON_UNUSED, s.events[3].type);
}

TEST_F(CronTable, TooManyEventsIsFatal) {
  std::string text;
  // Thirty events fill slots 0 to 29, the most the table takes; the extra line in the child is the
  // 31st and ends it with code 7.
  for (int i = 0; i < 30; ++i) text += "#DO EXIT " + std::to_string(i) + "\n";
  dir.write("CRON.VEL", text);
  core::readCronFile();
  EXPECT_EQ(29, core::cronState().lastSlot);
  EXPECT_EXIT(readToStderr(dir, text + "#DO EXIT 99\n"), ::testing::ExitedWithCode(7),
              "Too many cron entries\nFatal configuration error. Aborting.");
}

TEST_F(CronTable, MissingFileExitsWithOne) {
  EXPECT_EXIT(readToStderr(dir, ""), ::testing::ExitedWithCode(1), "Can't find CRON.VEL!");
}

TEST_F(CronTable, SavedStateRoundTripsAndReplacesTheDefinitions) {
  dir.write("CRON.VEL", "#DO NETWORK Harbour\n#HOURS Any\n#DAYS Any\n#REDO_TIME 30\n");
  core::readCronFile();
  // Times that CRON.VEL cannot supply, so finding them later proves they came from cron.tab.
  core::cronState().events[0].lastRun = 1000;
  core::cronState().events[0].lastTry = 2000;
  core::saveCronState();
  std::vector<uint8_t> saved = dir.read("cron.tab");
  ASSERT_EQ(core::kCronTabSize, saved.size());
  // A record is 75 bytes, so offset 75 is the type byte of slot 1.
  EXPECT_EQ(0xFF, saved[75]);  // the second slot is unused
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir / "cron.tab").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);

  // CRON.VEL has changed since; the saved table wins, the slot count of the
  // new file stays.
  dir.write("CRON.VEL", "#DO EXIT 3\n#DO EXIT 4\n");
  core::readCronFile();
  core::loadCronState();
  // Loading uses the file up: it is deleted, so the same state is not loaded twice.
  EXPECT_FALSE(dir.exists("cron.tab"));
  const core::CronState& s = core::cronState();
  // The two #DO lines of the new file give 1. Slot 1 itself held EXIT 4 until the saved unused
  // slot replaced it.
  EXPECT_EQ(1, s.lastSlot);
  EXPECT_EQ(core::CRON_NETWORK, s.events[0].type);
  EXPECT_EQ("Harbour", s.events[0].text);
  EXPECT_EQ(1000u, s.events[0].lastRun);
  EXPECT_EQ(2000u, s.events[0].lastTry);
  EXPECT_EQ(core::CRON_UNUSED, s.events[1].type);

  // Written again and read back, the file is byte for byte the same.
  core::saveCronState();
  EXPECT_EQ(saved, dir.read("cron.tab"));
}

TEST_F(CronTable, ShortOrMissingStateLeavesTheDefinitions) {
  dir.write("CRON.VEL", "#DO EXIT 3\n");
  core::readCronFile();
  core::loadCronState();  // no cron.tab: nothing changes
  EXPECT_EQ(core::CRON_EXIT, core::cronState().events[0].type);

  // One byte short of a table. The file is dropped as a whole and still deleted; had its zeros
  // been taken even in part, the type and text below would have changed.
  dir.writeBytes("cron.tab", std::vector<uint8_t>(core::kCronTabSize - 1, 0));
  core::loadCronState();
  EXPECT_FALSE(dir.exists("cron.tab"));
  EXPECT_EQ(core::CRON_EXIT, core::cronState().events[0].type);
  EXPECT_EQ("3", core::cronState().events[0].text);
}

TEST_F(CronTable, DemoEventsRead) {
  core::cfg().homePath = std::string(QVEL_SOURCE_DIR) + "/demo";
  core::readCronFile();
  // No console text means the demo file parses without a single warning.
  EXPECT_EQ("", printed);
  EXPECT_EQ(2, core::cronState().lastSlot);
  EXPECT_EQ(core::CRON_EXIT, core::cronState().events[0].type);
  EXPECT_EQ(core::CRON_SHELL_1, core::cronState().events[1].type);
  EXPECT_EQ(core::CRON_NETWORK, core::cronState().events[2].type);
  EXPECT_EQ("Second Board", core::cronState().events[2].text);
  EXPECT_EQ(120, core::cronState().events[2].redo);
}

TEST_F(CronTable, TruncatedFileAtEveryLengthReadsWithoutHarm) {
  std::string demo = std::string(QVEL_SOURCE_DIR) + "/demo/CRON.VEL";
  std::ifstream in(demo, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without this a missing demo file would leave only the empty text to try, and the test would
  // pass having checked nothing.
  ASSERT_FALSE(text.empty());
  // Each length cuts the file somewhere else, perhaps inside a keyword or a quoted text. Every
  // read must start the table over: if slots added up from one pass to the next, lastSlot would go
  // past 2.
  for (size_t n = 0; n <= text.size(); ++n) {
    dir.write("CRON.VEL", text.substr(0, n));
    core::readCronFile();
    ASSERT_LE(core::cronState().lastSlot, 2) << n;
  }
}
