// Help, menu and blurb files as the caller receives them: the variant
// rotation, ANSI versions, wildcard requests and the reader's keys, over a
// captured modem line and a scratch help directory.
#include "rooms/help_files.h"

#include "terminal/idle.h"
#include "base/syslog.h"
#include "rooms/dir_scan.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/state.h"

namespace {

using namespace files;
using qtest::TerminalTest;

// Fixture for the tests that display something: each one writes its files into the scratch help
// directory, runs a display through shown() and looks at what reached the modem line and at the
// rotation counters.
class HelpFilesTest : public TerminalTest {
 protected:
  ScratchDir dir;

  void SetUp() override {
    users::resetState();   // clears the call variables too: before the terminal's
    TerminalTest::SetUp();
    dir.mkdir("help");
    core::cfg().homePath = dir.path();
    core::cfg().helpPath = dir / "help";
    core::cfg().tempPath = dir.path();
    core::cfg().maxFiles = 100;
    users::callVars().userExpert = true;   // most tests look at the file, not the key line
  }
  void TearDown() override {
    // Some tests install a poster that holds a reference to a local vector, so it has to go before
    // the next test could call it.
    core::setAidePoster(nullptr);
    TerminalTest::TearDown();
  }

  void help(const std::string& name, const std::string& text) { dir.write("help/" + name, text); }
  // What one display sends, starting from an empty line.
  std::string shown(const std::function<void()>& show) {
    // Clearing first means the result holds this display alone, so a text sent by an earlier
    // display in the same test cannot satisfy a search.
    line.sent.clear();
    show();
    return line.sent;
  }
  // The help directory lies below the home directory. A display that leaves the process in there
  // would break later reads by relative name, so several tests check this after each request.
  bool inHome() const { return std::filesystem::current_path() == dir.path(); }
};

// Variant 0 is the plain name with the base cut to eight characters, so "mainoptions" gives
// "mainopti.mnu". A higher number is appended to a base cut to six: "bulletin" with 1 gives
// "bullet1.blb". The ANSI name replaces the last character of the extension with an at sign.
TEST_F(HelpFilesTest, VariantNamesCutTheBaseAndAnsiNamesEndInAt) {
  struct Case {
    const char* base;
    int n;
    int kind;
    const char* name;
    const char* ansi;
  } cases[] = {
      {"bulletin", 0, KIND_BLURB, "bulletin.blb", "bulletin.bl@"},
      {"bulletin", 1, KIND_BLURB, "bullet1.blb", "bullet1.bl@"},
      {"sleep", 12, KIND_BLURB, "sleep12.blb", "sleep12.bl@"},
      {"mainoptions", 0, KIND_MENU, "mainopti.mnu", "mainopti.mn@"},
      {"topic", 3, 7, "topic3.hlp", "topic3.hl@"},
  };
  for (const Case& c : cases) {
    std::string name = variantName(c.base, c.n, blurbExtension(c.kind));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ansiName(name), c.ansi);
  }
  // Without an extension there is no character to replace, and the result is an empty name.
  EXPECT_EQ(ansiName("readme"), "");
}

// The counter holds the variant to try next. It goes 0 (plain), 1, 2, and then 3, for which there
// is no file; the plain file is shown again and the counter restarts at 1. Five displays therefore
// end with the counter at 2.
TEST_F(HelpFilesTest, SleepVariantsRotateAndWrapToThePlainFile) {
  help("sleep.blb", "plain\n");
  help("sleep1.blb", "first\n");
  help("sleep2.blb", "second\n");
  help("sleepy.blb", "drowsy\n");
  installHelpHooks();
  // The terminal code knows a blurb only by its name, so the hook has to find the counter that
  // belongs to "sleep" or "sleepy" itself.
  auto& hook = terminal::input::hooks().showBlurb;
  const char* expected[] = {"plain", "first", "second", "plain", "first"};
  for (const char* text : expected) {
    std::string sent = shown([&] { hook("sleep"); });
    EXPECT_NE(sent.find(text), std::string::npos) << text << " in " << sent;
    // The "sleepy" blurb between two "sleep"s has a counter of its own.
    EXPECT_NE(shown([&] { hook("sleepy"); }).find("drowsy"), std::string::npos);
    EXPECT_TRUE(inHome());
  }
  EXPECT_EQ(blurbCounter(BLURB_SLEEP), 2);
  EXPECT_EQ(blurbCounter(BLURB_SLEEPY), 1);
}

TEST_F(HelpFilesTest, IdleCallerIsWarnedAndPutToSleepWithTheSysopsBlurbs) {
  help("sleepy.blb", " Wake up!\n");
  help("sleep.blb", " Good night.\n");
  installHelpHooks();
  EXPECT_EQ(terminal::getChar(), 0);   // nobody types: the unlogged time-out
  size_t warned = line.sent.find("Wake up!"), slept = line.sent.find("Good night.");
  // This has to be an assertion that stops the test: with "Good night." missing, its position
  // would be npos, and the comparison below would hold for any warning that was found.
  ASSERT_NE(slept, std::string::npos) << line.sent;
  // A missing warning fails here too, because npos is the largest size_t and cannot be less than a
  // real position.
  EXPECT_LT(warned, slept);
  EXPECT_EQ(blurbCounter(BLURB_SLEEPY), 1);
  EXPECT_EQ(blurbCounter(BLURB_SLEEP), 1);
}

// After the first display the counter is 1, but there is no sleep1.blb. Each later call falls back
// to the plain file and leaves the counter at 1 again, so it does not creep upwards.
TEST_F(HelpFilesTest, OnlyThePlainFileIsShownEveryTime) {
  help("sleep.blb", "plain\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(shown([] { showBlurb("sleep", BLURB_SLEEP, true, KIND_BLURB); }).find("plain"),
              std::string::npos);
    EXPECT_EQ(blurbCounter(BLURB_SLEEP), 1);
  }
}

TEST_F(HelpFilesTest, LongBaseNameIsCutToSixInVariantsButEightInThePlainName) {
  help("bulletin.blb", "plain bulletin\n");
  help("bullet1.blb", "numbered bulletin\n");
  std::string first = shown([] { showBlurb("bulletin", BLURB_BULLETIN, true, KIND_BLURB); });
  std::string second = shown([] { showBlurb("bulletin", BLURB_BULLETIN, true, KIND_BLURB); });
  EXPECT_NE(first.find("plain bulletin"), std::string::npos) << first;
  EXPECT_NE(second.find("numbered bulletin"), std::string::npos) << second;
}

// Both displays ask for the same blurb at width 10; only the ANSI setting decides which file is
// read and whether its text is wrapped.
TEST_F(HelpFilesTest, AnsiUserGetsTheAnsiVersionRawOthersThePlainFileWrapped) {
  help("bulletin.blb", "aaaa bbbb cccc\n");
  help("bulletin.bl@", "\x1b[31mred text\r\nnext\x1b[0m\n");
  users::CallVars& v = users::callVars();
  v.termWidth = 10;

  v.termAnsi = true;
  std::string ansi = shown([] { showBlurb("bulletin", BLURB_BULLETIN, true, KIND_BLURB); });
  // The escape sequences arrive untouched and "red text" is not broken. Both the CR LF and the
  // bare LF in the file go out as a single CR LF, after one empty line.
  EXPECT_EQ(ansi, "\r\n\r\n\x1b[31mred text\r\nnext\x1b[0m\r\n");

  v.termAnsi = false;
  // The counter stands at 1 after the first display, and neither form of variant 1 exists, so this
  // call comes back to the plain bulletin.blb.
  std::string plain = shown([] { showBlurb("bulletin", BLURB_BULLETIN, true, KIND_BLURB); });
  // "aaaa " takes five columns and "bbbb " would fill all ten, so the break comes before the
  // second word. The newline at the end of the text becomes a blank.
  EXPECT_EQ(plain, "\r\n\r\naaaa \r\nbbbb \r\ncccc ");
}

// A variant counts as present when the caller can be shown either form of it. Here variant 1
// exists in ANSI form only, so the same counter value leads the two callers to different files.
TEST_F(HelpFilesTest, AnsiOnlyVariantKeepsTheRotationForAnsiUsers) {
  help("entry.blb", "plain entry\n");
  help("entry1.bl@", "\x1b[1mansi one\n");
  blurbCounter(BLURB_ENTRY) = 1;
  users::callVars().termAnsi = true;
  EXPECT_NE(shown([] { showBlurb("entry", BLURB_ENTRY, true, KIND_BLURB); }).find("ansi one"),
            std::string::npos);
  EXPECT_EQ(blurbCounter(BLURB_ENTRY), 2);
  // A caller without ANSI has no variant 1 and gets the plain file.
  users::callVars().termAnsi = false;
  blurbCounter(BLURB_ENTRY) = 1;
  EXPECT_NE(shown([] { showBlurb("entry", BLURB_ENTRY, true, KIND_BLURB); }).find("plain entry"),
            std::string::npos);
  // Falling back to the plain file restarts the rotation, so the counter is 1, not 2.
  EXPECT_EQ(blurbCounter(BLURB_ENTRY), 1);
}

TEST_F(HelpFilesTest, WildcardShowsEveryMatchInNameOrderAndKeysAtThePauseDecide) {
  // The files are created out of order, so the sorted output cannot come from the order in which
  // they were written.
  for (const char* f : {"c", "a", "b"}) {
    std::string text;
    for (int i = 1; i <= 5; ++i) text += std::string(" ") + f + std::to_string(i) + "\n";
    help(std::string(f) + ".hlp", text);
  }
  help("x.txt", " other\n");
  std::string all = shown([] { showHelpFile("*.hlp", true); });
  size_t a = all.find("a5"), b = all.find("b1"), c = all.find("c5");
  ASSERT_NE(c, std::string::npos) << all;
  // The last line of a.hlp must precede the first of b.hlp, which also shows that files are sent
  // whole, one after the other.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(all.find("other"), std::string::npos);

  struct Case {
    const char* key;
    bool bShown;   // the next file after the pause in a.hlp
  } cases[] = {{"s", false}, {"n", true}};
  for (const Case& k : cases) {
    // Each key starts from reset user and terminal state with the expert flag set again. The
    // scratch directory is kept, and the next line writes the same three names with four lines
    // each.
    SetUp();
    for (const char* f : {"a", "b", "c"}) help(std::string(f) + ".hlp", std::string(" ") + f + "1\n " + f + "2\n " + f + "3\n " + f + "4\n");
    // With a page of four lines the pause comes after the third line of a.hlp, so a4 must not be
    // seen with either key. The stop key ends the whole wildcard request; the next key skips only
    // the rest of this file.
    qtest::setPageLines(4);
    typed.push_back(k.key);
    std::string sent = shown([] { showHelpFile("*.hlp", true); });
    EXPECT_NE(sent.find("a1"), std::string::npos) << k.key;
    EXPECT_EQ(sent.find("a4"), std::string::npos) << k.key << ": " << sent;
    EXPECT_EQ(sent.find("b1") != std::string::npos, k.bShown) << k.key << ": " << sent;
    EXPECT_TRUE(inHome());
  }
}

// A device name and a path that leaves the help directory get the same answer as a name that does
// not exist, and the same silence when report is false.
TEST_F(HelpFilesTest, MissingFilesAreToldOnlyWhenReportIsSet) {
  struct Case {
    const char* name;
    bool report;
    const char* message;   // nullptr: nothing is said
  } cases[] = {
      {"nothere.hlp", true, " No helpfile nothere.hlp"},
      {"nothere.hlp", false, nullptr},
      {"*.zzz", true, " No helpfile *.zzz"},
      {"*.zzz", false, nullptr},
      {"con.hlp", true, " No helpfile con.hlp"},
      {"../etc.hlp", true, " No helpfile ../etc.hlp"},
      {"../etc.hlp", false, nullptr},
  };
  // This file really exists one level above the help directory, so "../etc.hlp" would find it if
  // the path were followed. The test can then tell a refused name from a missing file.
  dir.write("etc.hlp", "outside the help directory\n");
  for (const Case& c : cases) {
    std::string sent = shown([&] { showHelpFile(c.name, c.report); });
    EXPECT_EQ(sent.find("outside"), std::string::npos);
    if (c.message) EXPECT_NE(sent.find(c.message), std::string::npos) << c.name << ": " << sent;
    else EXPECT_EQ(sent.find("No helpfile"), std::string::npos) << c.name << ": " << sent;
    EXPECT_TRUE(inHome()) << c.name;
  }
  // The hello blurb is not reported when the sysop has not written one.
  EXPECT_EQ(shown(showHello).find("No helpfile"), std::string::npos);
}

// On a file system that tells upper from lower case, the name asked for does not match the one on
// disk directly. Both the single lookup and the wildcard match have to compare without case.
TEST_F(HelpFilesTest, NamesAreFoundIgnoringCase) {
  help("Bulletin.BLB", "mixed case\n");
  help("ONE.HLP", "upper one\n");
  EXPECT_NE(shown([] { showBlurb("bulletin", BLURB_BULLETIN, true, KIND_BLURB); }).find("mixed case"),
            std::string::npos);
  EXPECT_NE(shown([] { showHelpFile("o*.hlp", true); }).find("upper one"), std::string::npos);
}

TEST_F(HelpFilesTest, KeyLineUnlessExpertAndNotForHello) {
  help("hello.blb", "welcome\n");
  help("intro.hlp", "intro\n");
  users::callVars().userExpert = false;
  const std::string keys = " <J>ump <N>ext <P>ause <S>top";
  EXPECT_NE(shown([] { showHelpFile("intro.hlp", true); }).find(keys), std::string::npos);
  std::string hello = shown(showHello);
  EXPECT_NE(hello.find("welcome"), std::string::npos);
  EXPECT_EQ(hello.find(keys), std::string::npos);
  // The key line must be left out of the hello blurb without turning the caller into an expert for
  // the displays that follow.
  EXPECT_FALSE(users::callVars().userExpert);
  users::callVars().userExpert = true;
  EXPECT_EQ(shown([] { showHelpFile("intro.hlp", true); }).find(keys), std::string::npos);
}

// Ten lines on a two-line page would normally stop at a pause. At logout neither the prompt nor a
// wait may occur, and the page length must be unchanged afterwards, both in the user record and in
// the terminal settings.
TEST_F(HelpFilesTest, LogoutNamesTheLastCallerAndNeverPauses) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += " line" + std::to_string(i) + "\n";
  help("logout.blb", text);
  users::state().curUser.name = "Joe Caller";
  users::state().curUser.linesPerScreen = 2;
  qtest::setPageLines(2);
  std::string sent = shown(showLogout);
  EXPECT_NE(sent.find("line9"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("<[Enter]"), std::string::npos);
  EXPECT_EQ(waits, 0);
  // The screen saver shows this name while the board is idle, so it has to be stored at logout.
  EXPECT_EQ(core::idle::state().lastCaller, "Joe Caller");
  EXPECT_EQ(users::state().curUser.linesPerScreen, 2);
  EXPECT_EQ(*terminal::settings().pageLines, 2);
}

TEST_F(HelpFilesTest, CountersLiveInTheStoredConfigRecord) {
  help("sleep.blb", "plain\n");
  help("sleep1.blb", "first\n");
  help("sleep2.blb", "second\n");
  // A record saved with the sleep counter at 2 (slot 14, at offset 1942 + 2 * 14).
  core::ConfigRecord saved;
  saved.blurbCount[BLURB_SLEEP] = 2;
  std::vector<uint8_t> image = core::encodeConfig(saved);
  EXPECT_EQ(image[1942 + 28], 2);
  // The counter takes two bytes with the low one first, so a value of 2 leaves the second byte
  // zero.
  EXPECT_EQ(image[1942 + 29], 0);
  core::ConfigRecord loaded = core::decodeConfig(image.data());
  // The saved record knows nothing of the scratch directory. Its paths are filled in before it
  // replaces the live configuration, or the blurb files would not be found.
  loaded.homePath = core::cfg().homePath;
  loaded.helpPath = core::cfg().helpPath;
  core::cfg() = loaded;
  EXPECT_NE(shown([] { showBlurb("sleep", BLURB_SLEEP, false, KIND_BLURB); }).find("second"),
            std::string::npos);
  std::vector<uint8_t> after = core::encodeConfig(core::cfg());
  // Showing variant 2 moves the counter to 3, and encoding the live configuration again has to
  // carry that value: the rotation goes on from there after a save.
  EXPECT_EQ(after[1942 + 28], 3);
}

TEST_F(HelpFilesTest, DebugModeTracesTheChoiceOnTheConsole) {
  help("sleep.blb", "plain\n");
  core::state().debugMode = true;
  // Variant 1 has no file in either form, so the trace must show both the names that were tried
  // and the plain file chosen instead.
  blurbCounter(BLURB_SLEEP) = 1;
  showBlurb("sleep", BLURB_SLEEP, false, KIND_BLURB);
  std::string screen;
  // The trace is looked for in the rows of the local screen, not in what was sent to the caller.
  for (int r = 0; r < 25; ++r) screen += terminal::rowText(r) + "\n";
  EXPECT_NE(screen.find("checking files sleep1.blb and sleep1.bl@"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Next file sleep.blb"), std::string::npos) << screen;
}

TEST_F(HelpFilesTest, MissingHelpDirectoryShowsNothingAndAdvancesNothing) {
  help("sleep.blb", "plain\n");
  std::vector<core::AideNote> notes;
  core::setAidePoster([&notes](const core::AideNote& n) { notes.push_back(n); });
  core::cfg().helpPath = dir / "nowhere";
  std::string sent = shown([] { showBlurb("sleep", BLURB_SLEEP, true, KIND_BLURB); });
  EXPECT_EQ(sent.find("plain"), std::string::npos);
  EXPECT_EQ(blurbCounter(BLURB_SLEEP), 0);
  EXPECT_EQ(notes.size(), 1u);   // the aides hear of the bad #HELPPATH
}

TEST_F(HelpFilesTest, TextReadsDropCrBeforeLfAndEndAtCtrlZ) {
  // The literal is split after the Ctrl-Z because a hex escape takes as many hex digits as follow,
  // and the "a" of "after" is one. The lone CR between b and c is data and must survive.
  dir.write("raw.txt", "a\r\nb\rc\n\x1a" "after");
  EXPECT_EQ(shown([] { EXPECT_EQ(typeRawFile("raw.txt"), 1); }), "\r\na\r\nb\rc\r\n");
  EXPECT_EQ(shown([] { EXPECT_EQ(typeRawFile("none.txt"), -1); }), "\r\n \r\n No file none.txt");
  // A line longer than 255 characters reaches putString in two pieces and
  // loses nothing.
  dir.write("long.txt", std::string(300, 'x') + "\n");
  users::callVars().termWidth = 255;
  std::string sent = shown([] { typeTextFile("long.txt"); });
  // Only the x's are counted, so the test does not depend on where the long line is broken.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'x'), 300);
}

TEST_F(HelpFilesTest, StopKeyEndsARawDisplay) {
  std::string text(2000, 'r');
  dir.write("raw.txt", text);
  // The key is already waiting on the line when the display starts. The text has no newline at
  // all, so the stop has to take effect inside a line; the result is then -1, as for a missing
  // file.
  line.rx.push_back('s');
  std::string sent;
  int result = 0;
  sent = shown([&] { result = typeRawFile("raw.txt"); });
  EXPECT_EQ(result, -1);
  EXPECT_LT(std::count(sent.begin(), sent.end(), 'r'), 2000);
}

class FileNameTest : public ::testing::Test {};

// A device is matched on the whole name before the dot, so "nul.txt" is refused but "console.txt"
// is not. Data files are matched on the full name without case: "log.dat" is refused and
// "log.dat.bak" accepted. A blank is allowed only with a batch protocol.
TEST_F(FileNameTest, ValidFilenameRefusesDevicesDataFilesAndForbiddenCharacters) {
  struct Case {
    const char* name;
    int protocol;
    int result;
  } cases[] = {
      {"readme", 0, 1},        {"bulletin.blb", 0, 1}, {"console.txt", 0, 1},
      {"NUL", 0, -1},          {"nul.txt", 0, -1},     {"com1.doc", 0, -1},
      {"Prn", 0, -1},          {"a+b.txt", 0, -1},     {"a b.txt", 0, -1},
      {"a b.txt", 2, 1},       {"a b.txt", 1, -1},     {"../x.hlp", 0, -1},
      {"x\\y", 0, -1},         {"log.dat", 0, -1},     {"FileInfo.Vel", 0, -1},
      {"clock$", 0, -1},       {"tab\t.x", 0, -1},     {"\x82t\xe9.x", 0, -1},
      {"log.dat.bak", 0, 1},
  };
  // Protocol 2 alone counts as batch here, which is why "a b.txt" passes with 2 and fails with 0
  // and 1.
  setBatchProtocolTest([](int n) { return n == 2; });
  for (const Case& c : cases) EXPECT_EQ(validFilename(c.name, c.protocol), c.result) << c.name;
  setBatchProtocolTest(nullptr);
  EXPECT_TRUE(hasWildcards("*.hlp"));
  EXPECT_TRUE(hasWildcards("a?.txt"));
  EXPECT_FALSE(hasWildcards("a.txt"));
}

class DirScanTest : public HelpFilesTest {};

// Each entry is padded to 13 characters, enough for an 8.3 name and a blank, and briefEntryName()
// takes the padding off. The pattern "*.*" also matches "readme", which has no dot. The help
// directory made in SetUp() is left out as well as sub.dir.
TEST_F(DirScanTest, BriefScanIsSortedLowerCaseAndLeavesOutDirectoriesAndFileInfo) {
  dir.write("Zeta.TXT", "");
  dir.write("readme", "");
  dir.write("alpha.hlp", "");
  dir.write("FILEINFO.VEL", "");
  dir.mkdir("sub.dir");
  std::vector<std::string> all = scanDirectory("*.*");
  std::vector<std::string> want = {"alpha.hlp    ", "readme       ", "zeta.txt     "};
  EXPECT_EQ(all, want);
  EXPECT_EQ(scanDirectory("*.hlp"), std::vector<std::string>{"alpha.hlp    "});
  EXPECT_EQ(briefEntryName(all[1]), "readme");
}

TEST_F(DirScanTest, FullTableWarnsTheUserAndTheAides) {
  std::vector<core::AideNote> notes;
  core::setAidePoster([&notes](const core::AideNote& n) { notes.push_back(n); });
  core::cfg().maxFiles = 3;
  // A directory beside a full table is not a file more.
  dir.write("a", "");
  dir.write("b", "");
  dir.mkdir("sub");
  EXPECT_EQ(scanDirectory("*.*").size(), 2u);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(line.sent.find("Warning"), std::string::npos);
  for (const char* f : {"c", "d"}) dir.write(f, "");
  std::vector<std::string> got = scanDirectory("*.*");
  // Four files no longer fit with a limit of 3. The scan still returns two entries, one less than
  // the limit, and warns the caller as well as the aides.
  EXPECT_EQ(got.size(), 2u);
  EXPECT_NE(line.sent.find("Warning: more then 3 files."), std::string::npos) << line.sent;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].text.find("More then 3 files in room"), std::string::npos) << notes[0].text;
}

}  // namespace

// The board's own help files are .hlp files with the counter of their name;
// a name without one (a topic) rotates on the topic counter.
TEST_F(HelpFilesTest, ABoardHelpFileIsTheHlpFileOnItsOwnCounter) {
  help("bulletin.hlp", "the bulletin\n");
  help("newroom.hlp", "about new rooms\n");
  // The variant of "newroom" is numbered after six characters, hence "newroo1".
  help("newroo1.hlp", "new rooms again\n");
  help("zmodem.hlp", "about zmodem\n");
  EXPECT_NE(shown([] { showHelp("bulletin"); }).find("the bulletin"), std::string::npos);
  EXPECT_EQ(blurbCounter(BLURB_BULLETIN), 1);
  EXPECT_NE(shown([] { showHelp("newroom"); }).find("about new rooms"), std::string::npos);
  EXPECT_NE(shown([] { showHelp("newroom"); }).find("new rooms again"), std::string::npos);
  EXPECT_EQ(blurbCounter(BLURB_NEWROOM), 2);
  EXPECT_NE(shown([] { showHelp("zmodem"); }).find("about zmodem"), std::string::npos);
  EXPECT_EQ(blurbCounter(BLURB_TOPIC), 1);
  // The topic counter already stands at 1, yet the message names the plain file, not a numbered
  // variant.
  EXPECT_NE(shown([] { showHelp("nothing"); }).find("No helpfile nothing.hlp"), std::string::npos);
}
