// The ZIP viewer as the caller sees it, over a captured line: archives built
// byte by byte here (so every size, method and date is known) and by the
// Info-ZIP zip program when it is installed, damaged archives with each of
// the viewer's messages, and a bounded fuzz run over mutated archives.
#include "files/zip_view.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/le.h"
#include "base/syslog.h"
#include "rooms/dir_scan.h"
#include "rooms/room_record.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/state.h"

namespace {

using namespace files;
using Bytes = std::vector<uint8_t>;

// The values of one central directory entry that the tests vary. The sizes are mere claims, since
// no member data stands behind them.
struct Member {
  std::string name;
  uint16_t method = 0;
  uint32_t size = 0;
  uint32_t compressed = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  std::string extra;
  std::string comment;
};

// Low byte first, as ZIP stores its numbers: 0x1234 becomes 34 12. put32 relies on this and writes
// the low half first.
void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}
void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// An archive whose local part is filler: the viewer reads only the central
// directory and the end record.
Bytes makeZip(const std::vector<Member>& members, const std::string& comment = "") {
  Bytes b;
  putText(b, "PK\x03\x04 local headers and data stand here");
  uint32_t dirOffset = uint32_t(b.size());
  for (const Member& m : members) {
    putText(b, std::string("PK\x01\x02", 4));
    put16(b, 20);                  // made by
    put16(b, 20);                  // needed
    put16(b, 0);                   // flags
    put16(b, m.method);
    put16(b, m.time);
    put16(b, m.date);
    put32(b, 0x12345678);          // CRC
    put32(b, m.compressed);
    put32(b, m.size);
    // The three lengths tell a reader how far to step to the next header, so they must match the
    // texts appended below.
    put16(b, uint16_t(m.name.size()));
    put16(b, uint16_t(m.extra.size()));
    put16(b, uint16_t(m.comment.size()));
    put16(b, 0);                   // disk
    put16(b, 0);                   // internal attributes
    put32(b, 0);                   // external attributes
    put32(b, 4);                   // local header offset
    putText(b, m.name);
    putText(b, m.extra);
    putText(b, m.comment);
  }
  // Taken before the end record's signature is appended, so that it covers the directory entries
  // alone.
  uint32_t dirSize = uint32_t(b.size()) - dirOffset;
  putText(b, std::string("PK\x05\x06", 4));
  put16(b, 0);
  put16(b, 0);
  // The entry count appears twice, for this disk and for the whole archive. The first lies at
  // offset 8 of the end record, where the damage test changes it.
  put16(b, uint16_t(members.size()));
  put16(b, uint16_t(members.size()));
  put32(b, dirSize);
  put32(b, dirOffset);
  put16(b, uint16_t(comment.size()));
  putText(b, comment);
  return b;
}

// Years since 1980 sit above bit 9, the month above bit 5 and the day in the low five bits: 13, 1
// and 15.
constexpr uint16_t kDate = uint16_t((1993 - 1980) << 9 | 1 << 5 | 15);   // 93Jan15
// Seconds are stored halved, so the 5 here is shown as 10.
constexpr uint16_t kTime = uint16_t(12 << 11 | 30 << 5 | 5);            // 12:30:10

// One known method, one stored member and one method the viewer has no name for. The second
// carries an extra field and a comment, which must be skipped to reach the third. The third has a
// five-letter name and nothing after it, which the damage test counts on. The sizes add up to 2300
// and 1102.
std::vector<Member> sampleMembers() {
  return {
      {"readme.txt", 6, 2000, 800, kDate, kTime, "", ""},
      {"STORED.DAT", 0, 300, 300, kDate, kTime, "xx", "a comment"},
      {"empty", 8, 0, 2, kDate, kTime, "", ""},
  };
}

class ZipViewTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;

  void SetUp() override {
    users::resetState();
    TerminalTest::SetUp();
    core::cfg().homePath = dir.path();
    core::cfg().tempPath = dir.path();
    core::cfg().maxFiles = 100;
    rooms::resetState();
    // The room name turns up again in the trap log lines checked below.
    rooms::state().roomBuf.name = "Files";
    rooms::state().roomBuf.dirPath = dir.path();
    users::callVars().userExpert = true;
  }
  void TearDown() override {
    rooms::resetState();
    TerminalTest::TearDown();
  }

  // Clears the captured line first, so the text returned belongs to this call alone. The expected
  // result is 1 for an archive listed to its end, 0 for one found damaged and -1 when there is no
  // such file.
  std::string view(const std::string& name, bool verbose, int expect) {
    line.sent.clear();
    EXPECT_EQ(viewZip(name, verbose), expect) << name;
    return line.sent;
  }
  std::string command(const std::string& typedLine, bool verbose) {
    // The answer is queued before the command runs, because zipCommand reads the file name from
    // the caller itself.
    typed.push_back(typedLine + "\r");
    line.sent.clear();
    zipCommand(verbose);
    return line.sent;
  }
};

TEST(ZipText, MethodNamesAndRatios) {
  EXPECT_STREQ(zipMethodName(0), "Stored ");
  EXPECT_STREQ(zipMethodName(1), "Shrunk ");
  for (uint16_t m : {2, 3, 4, 5}) EXPECT_STREQ(zipMethodName(m), "Reduced");
  EXPECT_STREQ(zipMethodName(6), "Implode");
  // Method 8, deflate, counts as unknown too, which the listings below rely on.
  for (uint16_t m : {7, 8, 9, 99, 0xFFFF}) EXPECT_STREQ(zipMethodName(m), "Unknown");
  // The ratio is the share saved: 2000 down to 790 saves 1210, or 60.5 percent. A size of zero and
  // a member that grew both give 0.0. The last case shows that digits are cut off rather than
  // rounded, since rounding would give 100.0, and that sizes near the 32-bit limit must not
  // overflow on the way.
  struct Case {
    uint32_t size, compressed;
    const char* text;
  } cases[] = {
      {2000, 790, "60.5"}, {2000, 800, "60.0"}, {300, 300, " 0.0"}, {0, 0, " 0.0"}, {0, 5, " 0.0"},
      {100, 0, "100.0"},   {3, 2, "33.3"},      {10, 11, " 0.0"},  {0xFFFFFFFF, 1, "99.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(zipRatioText(c.size, c.compressed), c.text) << c.size << "/" << c.compressed;
}

TEST_F(ZipViewTest, VerboseAndBriefListingsOfAKnownArchive) {
  dir.writeBytes("test.zip", makeZip(sampleMembers(), "Line one\nLine two"));
  std::string sent = view("test.zip", true, 1);
  // The total ratio comes from the sums, not from the members' ratios: 2300 less 1102 saves 1198,
  // which is 52.08 percent and is cut to 52.0. The line feed in the archive comment must reach the
  // caller as a carriage return and line feed.
  const char* verbose[] = {
      " Contents of: test.zip",
      " - Line one\r\nLine two\r\n\r\n",
      " Length  Method  Size    Ratio  Date    Time    Name\r\n"
      " ------- ------- ------- ----- ------- -------- --------\r\n",
      "    2000 Implode     800 60.0% 93Jan15 12:30:10 readme.txt\r\n",
      "     300 Stored      300  0.0% 93Jan15 12:30:10 STORED.DAT\r\n",
      "       0 Unknown       2  0.0% 93Jan15 12:30:10 empty\r\n",
      " ------- ------- ------- ----- ------- -------- --------\r\n"
      "    2300            1102 52.0%                         3\r\n",
  };
  size_t at = 0;
  for (const char* piece : verbose) {
    // Each search starts where the last piece was found, so the pieces must come in this order,
    // though other text may stand between them.
    size_t found = sent.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << sent;
    at = found;
  }

  // The name finds the same file in another case, and the heading repeats it as it was given.
  sent = view("TEST.ZIP", false, 1);
  const char* brief[] = {
      " Contents of: TEST.ZIP",
      " Length   Date    Time    Name\r\n ------- ------- -------- --------\r\n",
      "    2000 93Jan15 12:30:10 readme.txt\r\n",
      "       0 93Jan15 12:30:10 empty\r\n",
      " ------- ------- -------- --------\r\n    2300                         3\r\n",
  };
  at = 0;
  for (const char* piece : brief) {
    size_t found = sent.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << sent;
    at = found;
  }
  EXPECT_EQ(sent.find("Implode"), std::string::npos);
}

TEST_F(ZipViewTest, EachDamageGetsItsMessage) {
  Bytes good = makeZip(sampleMembers());
  // Without an archive comment the end record is exactly the last 22 bytes.
  const size_t endAt = good.size() - 22;
  // Returns a copy of the good archive with one field of its end record overwritten: offset 8 is
  // the entry count, offset 16 the place of the directory.
  auto withEnd = [&](size_t offset, uint32_t value, int width) {
    Bytes b = good;
    if (width == 2) le::put16(b.data() + endAt + offset, uint16_t(value));
    else le::put32(b.data() + endAt + offset, value);
    return b;
  };
  Bytes badSig = good;
  // Follows the directory offset in the end record to the first entry and spoils the first letter
  // of its signature.
  badSig[le::get32(good.data() + endAt + 16)] = 'X';
  Bytes hugeComment = good;   // the last member's comment runs past the end
  // The third entry is 46 header bytes and the five letters of its name, and ends where the end
  // record begins. Its comment length is at offset 32.
  const size_t third = endAt - (46 + 5);
  le::put16(hugeComment.data() + third + 32, 0xFFFF);
  // The text in notSaid marks how far the listing may get: "Length" is the column heading,
  // "readme" the first entry and "    2300" the totals line.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* said;
    const char* notSaid;
  } cases[] = {
      {"text", Bytes(300, 'a'), " Can't find End of Central Directory in ZIP-file.", "Length"},
      {"end record cut", Bytes(good.begin(), good.end() - 3), " Can't find End of Central Directory", "Length"},
      {"directory past the end", withEnd(16, 0x7FFFFFFF, 4),
       " Can't seek to Central Directory area of ZIP-file.", "Length"},
      {"wrong header signature", badSig, " Error in Zip-file", "readme"},
      {"more entries than there are", withEnd(8, 5, 2), " Error in Zip-file", "    2300"},
      {"directory offset inside the end record", withEnd(16, uint32_t(endAt), 4), " Error in Zip-file", "readme"},
      {"comment past the end", hugeComment, " Can't seek to next Central Directory entry of ZIP-file.",
       "    2300"},
  };
  for (Case& c : cases) {
    dir.writeBytes("bad.zip", c.bytes);
    std::string sent = view("bad.zip", true, 0);
    EXPECT_NE(sent.find(" Contents of: bad.zip"), std::string::npos) << c.what << "\n" << sent;
    EXPECT_NE(sent.find(c.said), std::string::npos) << c.what << "\n" << sent;
    EXPECT_EQ(sent.find(c.notSaid), std::string::npos) << c.what << "\n" << sent;
  }
  // Entries listed before the damage stay listed.
  dir.writeBytes("bad.zip", withEnd(8, 5, 2));
  // With five entries claimed, the three real ones are listed; the fourth read then meets the end
  // record where an entry's signature should be.
  EXPECT_NE(view("bad.zip", false, 0).find("STORED.DAT"), std::string::npos);
  // Too short to hold an end record: nothing at all.
  dir.writeBytes("tiny.zip", Bytes(16, 'P'));
  EXPECT_EQ(view("tiny.zip", true, 0), "");
  EXPECT_NE(view("none.zip", true, -1).find("\r\n No file none.zip"), std::string::npos);
  dir.mkdir("folder.zip");
  // A directory with a fitting name is answered like a missing file.
  EXPECT_NE(view("folder.zip", true, -1).find("No file folder.zip"), std::string::npos);
}

TEST_F(ZipViewTest, TheEndRecordIsFoundAcrossBlocksAndBehindALongComment) {
  // A comment long enough to push the signature into an earlier block, and
  // a signature lying across a block border.
  for (size_t length : {size_t(0), size_t(1000), size_t(1003), size_t(1005), size_t(5000), size_t(65535)}) {
    // A length of 0 leaves the end record last in the file, and 65535 is the most its 16-bit
    // length field can state. The lengths just above 1000 move the signature by a few bytes at a
    // time.
    std::string comment(length, 'c');
    dir.writeBytes("long.zip", makeZip(sampleMembers(), comment));
    std::string sent = view("long.zip", false, 1);
    // Right totals show that the true end record was found and that its directory offset was used.
    EXPECT_NE(sent.find("    2300                         3"), std::string::npos) << length;
  }
}

TEST_F(ZipViewTest, CommandAddsTheExtensionWalksAPatternAndLogsTheView) {
  dir.writeBytes("alpha.zip", makeZip(sampleMembers()));
  // The mixed case checks two things: the walk shows the name in lower case, and it sorts between
  // alpha and notzip.
  dir.writeBytes("Beta.ZIP", makeZip({{"inside.txt", 0, 7, 7, kDate, kTime, "", ""}}));
  dir.write("notzip.zip", std::string(100, 'n'));
  dir.write("other.txt", std::string(100, 'x'));
  core::cfg().trapFile = dir / "trap.log";
  core::cfg().trap[core::TRAP_DOWNLOAD] = 1;
  ASSERT_TRUE(core::openTrapFile());

  // An empty answer stands for *.zip, as the trap line checked at the end confirms.
  std::string sent = command("", false);
  size_t a = sent.find(" Contents of: alpha.zip"), b = sent.find(" Contents of: beta.zip"),
         n = sent.find(" Contents of: notzip.zip");
  ASSERT_NE(a, std::string::npos) << sent;
  ASSERT_NE(b, std::string::npos) << sent;
  ASSERT_NE(n, std::string::npos) << sent;
  EXPECT_LT(a, b);
  EXPECT_LT(b, n);
  EXPECT_NE(sent.find("inside.txt"), std::string::npos);
  // Searching from the third heading ties the message to notzip.zip, so a bad archive is reported
  // in its place in the walk.
  EXPECT_NE(sent.find("Can't find End of Central Directory", n), std::string::npos);
  EXPECT_EQ(sent.find("other.txt"), std::string::npos);

  sent = command("beta", true);
  EXPECT_NE(sent.find(" Contents of: beta.zip"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Stored "), std::string::npos) << sent;
  // A name that has an extension keeps it: the text file is opened and fails only for want of an
  // end record.
  sent = command("other.txt", false);
  EXPECT_NE(sent.find("Can't find End"), std::string::npos) << sent;

  // A path out of the room's directory, a leading dash and a pattern that fits no file all get the
  // same answer, and no listing is begun.
  for (const char* refused : {"../alpha.zip", "-x.zip", "*.arc"}) {
    sent = command(refused, false);
    EXPECT_NE(sent.find(std::string("No file ") + refused), std::string::npos) << refused << "\n" << sent;
    EXPECT_EQ(sent.find("Contents of"), std::string::npos) << refused;
  }
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
  // The trap file is still open and buffered, so its lines must be flushed before the file is
  // read.
  std::fflush(core::syslog::state().trapFile);
  std::string trap = dir.readText("trap.log");
  core::closeTrapFile();
  // A walk is logged with its pattern, while a single view is logged with the completed file name.
  EXPECT_NE(trap.find("Zip view of file *.zip in room Files]"), std::string::npos) << trap;
  EXPECT_NE(trap.find("Zip view of file beta.zip in room Files]"), std::string::npos) << trap;
}

TEST_F(ZipViewTest, NextEndsOneArchiveAndStopEndsTheWalk) {
  dir.writeBytes("a.zip", makeZip(sampleMembers()));
  dir.writeBytes("b.zip", makeZip(sampleMembers()));
  // The reader's key arrives while the first archive is listed.
  for (char key : {'n', 's'}) {
    bool pressed = false;
    terminal::output::hooks().activity = [&] {
      // The captured text keeps "readme.txt" once it has been sent, so without the flag each later
      // call of the hook would press the key again.
      if (!pressed && line.sent.find("readme.txt") != std::string::npos) {
        line.rx.push_back(uint8_t(key));
        pressed = true;
      }
    };
    std::string out = command("*", false);
    size_t second = out.find(" Contents of: b.zip");
    EXPECT_NE(out.find(" Contents of: a.zip"), std::string::npos) << out;
    if (key == 'n') {
      ASSERT_NE(second, std::string::npos) << out;
      // The first and last finds agree only if the totals line occurs once; standing after b's
      // heading, it must be b's.
      EXPECT_EQ(out.find("    2300"), out.rfind("    2300")) << out;   // totals of b only
      EXPECT_GT(out.find("    2300"), second) << out;
    } else {
      // Stopping ends the walk inside the first archive, so neither its totals nor the second
      // heading may appear.
      EXPECT_EQ(second, std::string::npos) << out;
      EXPECT_EQ(out.find("    2300"), std::string::npos) << out;
    }
  }
}

// Info-ZIP's own archives: deflated and stored members, extra fields, a
// comment, and the dates it packs from the files' times.
TEST_F(ZipViewTest, ArchivesMadeByInfoZip) {
  if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  dir.write("big.txt", std::string(20000, 'a'));
  dir.write("small.txt", "hello, world\n");
  std::tm t{};
  t.tm_year = 2004 - 1900;
  // Months count from 0, so 6 is July. The seconds below are even because ZIP times hold only
  // steps of two.
  t.tm_mon = 6;
  t.tm_mday = 9;
  t.tm_hour = 8;
  t.tm_min = 7;
  t.tm_sec = 6;
  // Lets mktime work out daylight saving, so the local time shown later is the one set here.
  t.tm_isdst = -1;
  time_t when = std::mktime(&t);
  for (const char* f : {"big.txt", "small.txt"}) {
    utimbuf u{when, when};
    ::utime((dir / f).c_str(), &u);
  }
  // Level 9 deflates the repetitive file and level 0 stores the small one, so the archive holds
  // both kinds of member.
  ASSERT_EQ(std::system("zip -q -9 made.zip big.txt && zip -q -0 made.zip small.txt && "
                        "echo 'the comment' | zip -q -z made.zip"),
            0);
  std::string sent = view("made.zip", true, 1);
  EXPECT_NE(sent.find(" - the comment"), std::string::npos) << sent;
  std::string stamp = " 04Jul09 08:07:06 ";
  EXPECT_NE(sent.find(stamp + "big.txt"), std::string::npos) << sent;
  // The compressed size is left out of the check, since it is up to the installed zip program.
  EXPECT_NE(sent.find("   20000 Unknown "), std::string::npos) << sent;
  EXPECT_NE(sent.find("      13 Stored       13  0.0%" + stamp + "small.txt"), std::string::npos) << sent;
  EXPECT_NE(sent.find("   20013 "), std::string::npos) << sent;
  EXPECT_NE(sent.find("  2\r\n"), std::string::npos) << sent;
}

// Mutated archives: cut short, bytes flipped, lengths and offsets made huge.
// Whatever the damage, the viewer answers with a result and its messages;
// the sanitizer build catches any read outside a buffer.
TEST_F(ZipViewTest, MutatedArchivesNeverCrash) {
  const Bytes base = makeZip(sampleMembers(), "a comment\nover two lines");
  // A fixed seed makes the generator give the same numbers in every run, so a failing case number
  // can be tried again.
  std::mt19937 rng(20240601);
  // Gives an index from 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest
  // size_t.
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  // Every truncation first, then random damage.
  std::vector<Bytes> inputs;
  // Runs from the empty file up to and including the whole archive.
  for (size_t n = 0; n <= base.size(); ++n) inputs.emplace_back(base.begin(), base.begin() + long(n));
  for (int i = 0; i < 3000; ++i) {
    Bytes b = base;
    // The kind of damage is chosen once per archive, and all of its one to four edits are of that
    // kind.
    int kind = int(pick(4));
    int edits = 1 + int(pick(4));
    for (int e = 0; e < edits; ++e) {
      size_t at = pick(b.size());
      switch (kind) {
        case 0: b[at] = uint8_t(rng()); break;
        case 1: b[at] ^= uint8_t(1u << pick(8)); break;
        case 2:
          // An edit too close to the end to fit is dropped, so the test itself stays inside its
          // buffer.
          if (at + 4 <= b.size()) {
            le::put32(b.data() + at, pick(2) ? 0xFFFFFFFFu : uint32_t(rng()));
          }
          break;
        default:
          if (at + 2 <= b.size()) {
            // Half the values are the largest length possible; the others are smaller than the
            // file and so can point to somewhere inside it.
            le::put16(b.data() + at, pick(2) ? 0xFFFF : uint16_t(pick(b.size())));
          }
          break;
      }
    }
    // About one archive in five is also cut short. This comes after the edits, which need a buffer
    // that is not empty.
    if (pick(5) == 0) b.resize(pick(b.size()));
    inputs.push_back(std::move(b));
  }
  int listed = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    dir.writeBytes("fuzz.zip", inputs[i]);
    line.sent.clear();
    int result = viewZip("fuzz.zip", i % 2 == 0);
    // The file exists each time, so -1 would be wrong however bad its contents are.
    ASSERT_TRUE(result == 0 || result == 1) << "case " << i << " gave " << result;
    // The 16-byte file above printed nothing at all; from 17 bytes on the heading must appear,
    // whatever follows it.
    if (inputs[i].size() >= 17) {
      ASSERT_NE(line.sent.find(" Contents of: fuzz.zip"), std::string::npos) << i;
    }
    if (result == 1) ++listed;
  }
  EXPECT_GT(listed, 0);   // some damage leaves the directory readable
}

}  // namespace
