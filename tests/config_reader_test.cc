/*
 * Checks how CONFIG.VEL is turned into the global configuration record, and what is printed or
 * done when the text is wrong. Tests take a table of good lines, change a few values, write the
 * result into a scratch directory, run the reader there and inspect the record and the captured
 * output. Errors that end the process run in a child and are judged by exit code and stderr text.
 * Record, sinks and current directory are process-wide, so the fixture resets the state around
 * each test, while several reads within one test build on each other.
 */
#include "base/config_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/config_record.h"
#include "base/system.h"
#include "scratch_dir.h"

namespace {

// Every keyword with a plausible value, in no particular order.
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"#ACCOUNTING", "1"}, {"#ALLDONE", ""}, {"#ATTR", "07"}, {"#COST1200", "1.5"},
    {"#COST2400", "2.25"}, {"#DUMB_MODEM", "0"}, {"#ENTEROK", "1"}, {"#FORCELOGIN", "0"},
    {"#HELPPATH", "help"}, {"#HOMEPATH", "."}, {"#IDLE_WAIT", "5"}, {"#KILL", "1"},
    {"#LINEFEEDS", "1"}, {"#LOGINSTATS", "1"}, {"#MAXBALANCE", "100.0"},
    {"#MAXLOGTAB", "200"}, {"#MAXTEXT", "8192"}, {"#MAX_WARN", "3"}, {"#MDATA", "1"},
    {"#MAXFILES", "500"}, {"#MESSAGEK", "256"}, {"#MODSETUP", "ATZ"}, {"#MSGPATH", "msgs"},
    {"#NMESSAGES", "5000"}, {"#NODENAME", "Harbour"}, {"#NOPWECHO", "1"}, {"#NULLS", "0"},
    {"#OFFHOOK", "1"}, {"#OLDCOUNT", "7"}, {"#PRINTER", "printer.out"}, {"#READOK", "1"},
    {"#ROOMOK", "0"}, {"#ROOMPATH", "rooms"}, {"#ROOMTELL", "1"}, {"#SUBHUBS", "2"},
    {"#TABS", "0"}, {"#TRAP", "ALL"}, {"#TRAP_FILE", "trap.log"}, {"#TEMPPATH", "temp"},
    {"#TIMEOUT", "10"}, {"#UNLOGGEDBALANCE", "5.5"}, {"#UNLOGTIMEOUT", "3"},
    {"#UPPERCASE", "0"}, {"#DIAL_INIT", "ATZ"}, {"#USER", "PERMANENT"}, {"#WIDTH", "80"},
    {"#NEWBAL", "30"}, {"#SURNAMES", "1"}, {"#PRIVATE", "3"}, {"#MESSAGE_ROOM", "20"},
    {"#APPLICATION", "apps"}, {"#MODERATE", "0"}, {"#AIDEHALL", "1"},
    {"#F6PASSWORD", "console"}, {"#NODEREGION", "Coast"}, {"#WATTR", "0F"},
    {"#INIT_BAUD", "2"}, {"#READLLOG", "1"}, {"#ENTERSUR", "0"}, {"#VDATESTAMP", "%x"},
    {"#CATTR", "1e"}, {"#DIAL_PREF", "ATDT"}, {"#DATESTAMP", "%y%b%D"}, {"#BIOS", "0"},
    {"#NEWUSERAPP", "NEWUSER"}, {"#BATTR", "01"}, {"#UTTR", "70"}, {"#SYSOP", "Keeper"},
    {"#CREDIT_NAME", "minutes"}, {"#READLOG", "0"}, {"#AIDEREADLOG", "1"},
    {"#SWAPFILE", "qvel.swp"}, {"#SCREENSAVE", "300"},
};

// The base file with some values replaced (an empty key's line is left out
// when its replacement is the word OMIT) and extra lines at the end.
std::string configText(const std::map<std::string, std::string>& change = {},
                       const std::string& extra = "") {
  std::string out = "; test configuration\n";
  for (const auto& [key, value] : kBase) {
    auto it = change.find(key);
    if (it != change.end() && it->second == "OMIT") continue;
    out += key + " " + (it != change.end() ? it->second : value) + "\n";
  }
  return out + extra;
}

// Keeps console and user output in two separate strings. read() does not clear them, so a test
// that reads several times clears printed itself before checking a later read.
class ConfigReader : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::state().startDir = dir.path();
    for (const char* d : {"msgs", "help", "temp", "rooms", "apps"}) dir.mkdir(d);
    core::setConsoleSink([this](std::string_view s) { printed += s; });
    core::setUserSink([this](std::string_view s) { userPrinted += s; });
  }
  void TearDown() override {
    // The sinks hold this fixture's address, so they are taken out before it is destroyed; later
    // output would otherwise go into dead strings.
    core::setConsoleSink(nullptr);
    core::setUserSink(nullptr);
    core::resetState();
  }
  // Reads the given file from the start directory.
  void read(const std::string& text, bool resize = true) {
    // An earlier read may have left another directory current. The record is not reset here: what
    // a previous read or the test itself stored stays unless the new text replaces it.
    std::filesystem::current_path(dir.path());
    dir.write("CONFIG.VEL", text);
    core::readConfig(resize);
  }

  ScratchDir dir;
  std::string printed;
  std::string userPrinted;
};

// Death tests run the reader in a child whose console goes to stderr, where
// EXPECT_EXIT looks for the message.
void readToStderr(const ScratchDir& dir, const std::string& text) {
  core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
  std::filesystem::current_path(dir.path());
  dir.write("CONFIG.VEL", text);
  core::readConfig(true);
  // Reached only if the reader accepts the text; exit code 0 then fails the caller's expectation.
  std::exit(0);
}

}  // namespace

TEST_F(ConfigReader, CompleteFileFillsTheRecord) {
  read(configText());
  EXPECT_EQ("", printed);
  const core::ConfigRecord& c = core::cfg();
  EXPECT_TRUE(c.accounting);
  // These values are read as hexadecimal without a prefix: "70" gives 0x70, which is 112, while
  // counts such as #WIDTH are decimal.
  EXPECT_EQ(0x07, c.attr);
  EXPECT_EQ(0x1E, c.cattr);
  EXPECT_EQ(0x70, c.uttr);
  EXPECT_FLOAT_EQ(1.5f, c.cost1200);
  EXPECT_FLOAT_EQ(5.5f, c.unloggedBalance);
  EXPECT_EQ(200, c.maxLogTab);
  EXPECT_EQ(5000, c.nMessages);
  EXPECT_EQ(1, c.mdata);
  EXPECT_EQ(2, c.subHubs);
  EXPECT_EQ(3, c.privateMode);
  EXPECT_TRUE(c.surnames);
  EXPECT_FALSE(c.surnamesAll);
  EXPECT_EQ("Harbour", c.nodeName);
  EXPECT_EQ("console", c.f6Password);
  EXPECT_EQ("%y%b%D", c.dateStamp);
  EXPECT_EQ("Keeper", c.sysop);
  EXPECT_EQ("qvel.swp", c.swapFile);
  EXPECT_EQ(1, c.user[core::USER_PERMANENT]);
  EXPECT_EQ(0, c.user[core::USER_PROBLEM]);
  for (uint8_t t : c.trap) EXPECT_EQ(1, t);
  // Paths are kept relative to the start directory; "." is the start
  // directory itself, which is current afterwards.
  EXPECT_EQ(dir.path(), c.homePath);
  EXPECT_EQ(dir / "msgs", c.msgPath);
  EXPECT_EQ(dir / "trap.log", c.trapFile);
  EXPECT_EQ(dir / "printer.out", c.printer);
  EXPECT_EQ(std::filesystem::path(dir.path()), std::filesystem::current_path());
}

TEST_F(ConfigReader, DemoConfigurationReads) {
  std::string demo = std::string(QVEL_SOURCE_DIR) + "/demo";
  ASSERT_TRUE(std::filesystem::exists(demo + "/CONFIG.VEL"));
  core::state().startDir = demo;
  std::filesystem::current_path(demo);
  core::readConfig(true);
  EXPECT_EQ("", printed);
  EXPECT_EQ(demo, core::cfg().homePath);
  EXPECT_EQ(std::filesystem::path(demo), std::filesystem::current_path());
}

TEST_F(ConfigReader, MissingFileExitsWithThree) {
  EXPECT_EXIT(
      {
        core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
        core::readConfig(true);
      },
      ::testing::ExitedWithCode(3), "Can't find CONFIG.VEL!");
}

// A missing keyword does not stop the reader at once: the message for #ATTR must be followed
// directly by the one for #SCREENSAVE, so all are listed before the abort.
TEST_F(ConfigReader, MissingKeywordsAreListedThenFatal) {
  EXPECT_EXIT(readToStderr(dir, configText({{"#ALLDONE", "OMIT"}})),
              ::testing::ExitedWithCode(7),
              "CONFIG.VEL : ERROR: can not find #ALLDONE keyword!\n"
              "Fatal configuration error. Aborting.");
  // Several missing ones come in table order.
  EXPECT_EXIT(readToStderr(dir, configText({{"#SCREENSAVE", "OMIT"}, {"#ATTR", "OMIT"}})),
              ::testing::ExitedWithCode(7),
              "can not find #ATTR keyword!\nCONFIG.VEL : ERROR: can not find #SCREENSAVE");
}

// Each text is one character longer than what TextLimitsAreInclusive accepts: 64 against 63 for
// the home path, 31 against 30, 20 against 19 and 13 against 12. #MDATA is tried on both sides of
// its range. An empty value is refused for #WIDTH, though #ALLDONE has none in the base and
// passes.
TEST_F(ConfigReader, FatalValues) {
  struct Case {
    std::map<std::string, std::string> change;
    const char* message;
  } cases[] = {
      {{{"#HOMEPATH", "/" + std::string(63, 'h')}}, "homepath over 64 characters"},
      {{{"#NODENAME", std::string(31, 'n')}}, "nodeName over 30 characters"},
      {{{"#F6PASSWORD", std::string(20, 'p')}}, "f6password over 20 characters"},
      {{{"#NEWUSERAPP", "ABCDEFGH.EXEC"}}, "NEWUSERAPP over 13 characters"},
      {{{"#MDATA", "5"}}, "MDATA port must be 1-4"},
      {{{"#MDATA", "0"}}, "MDATA port must be 1-4"},
      {{{"#WIDTH", ""}}, "CONFIG.VEL \\([0-9]+\\) ERROR: no value for #WIDTH keyword!"},
      {{{"#NODENAME", ""}}, "no value for #NODENAME keyword!"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(readToStderr(dir, configText(c.change)), ::testing::ExitedWithCode(7),
                std::string(c.message) + "\nFatal configuration error. Aborting.")
        << c.message;
}

TEST_F(ConfigReader, TextLimitsAreInclusive) {
  std::string home = "/" + std::string(62, 'h');  // 63 characters: the most allowed
  // An absolute home path is taken as it stands, so the start directory adds nothing to its 63
  // characters. The other directories are still found, being resolved against the start directory.
  read(configText({{"#HOMEPATH", home},
                   {"#NODENAME", std::string(30, 'n')},
                   {"#F6PASSWORD", std::string(19, 'p')},
                   {"#NEWUSERAPP", "ABCDEFGH.EXE"}}));
  EXPECT_EQ(home, core::cfg().homePath);
  EXPECT_EQ(30u, core::cfg().nodeName.size());
  EXPECT_EQ("ABCDEFGH.EXE", core::cfg().newUserApp);
  // The home directory does not exist: reported, not fatal.
  EXPECT_NE(std::string::npos, userPrinted.find("Directory path invalid"));
}

TEST_F(ConfigReader, RelativePathTooLongOnceResolvedIsRefused) {
  // 60 characters as typed, but not in front of the scratch directory.
  EXPECT_EXIT(readToStderr(dir, configText({{"#HELPPATH", std::string(60, 'x')}})),
              ::testing::ExitedWithCode(7), "helppath over 64 characters");
}

// Conversion skips leading blanks, takes a sign, stops at the first character that is not a digit
// and gives 0 when there are no digits. The result is then cut to the field: 70000 in 16 bits is
// 4464, 300 in one byte is 44, 7 in the two bits of #SUBHUBS is 3 and 17 in the four bits of
// #PRIVATE is 1.
TEST_F(ConfigReader, NumberConversions) {
  struct Case {
    const char* key;
    const char* value;
    long want;
  } cases[] = {
      {"#IDLE_WAIT", "  -5", -5},        {"#IDLE_WAIT", "12abc", 12},
      {"#IDLE_WAIT", "abc", 0},          {"#IDLE_WAIT", "70000", 70000 - 65536},
      {"#SCREENSAVE", "+40", 40},        {"#WIDTH", "300", 300 - 256},
      {"#SUBHUBS", "7", 3},              {"#PRIVATE", "17", 1},
      // Far out of range saturates (all bits set) rather than overflowing.
      {"#IDLE_WAIT", "99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    read(configText({{c.key, std::string("\"") + c.value + "\""}}));
    const core::ConfigRecord& r = core::cfg();
    // The last branch takes whatever key is left, so a new key in the table needs a branch of its
    // own or it is compared with privateMode.
    long got = std::string(c.key) == "#IDLE_WAIT" ? r.idleWait
             : std::string(c.key) == "#SCREENSAVE" ? r.screenSave
             : std::string(c.key) == "#WIDTH" ? r.width
             : std::string(c.key) == "#SUBHUBS" ? r.subHubs
                                                : r.privateMode;
    EXPECT_EQ(c.want, got) << c.key << " " << c.value;
  }
}

// A switch does not test for nonzero: 2 is binary 10, so its lowest bit leaves the switch off,
// while 3 turns it on.
TEST_F(ConfigReader, SwitchesTakeTheLowestBit) {
  for (auto [value, on] : {std::pair{"2", false}, {"3", true}, {"0", false}, {"1", true}}) {
    read(configText({{"#KILL", value}, {"#BIOS", value}}));
    EXPECT_EQ(on, core::cfg().kill) << value;
    EXPECT_EQ(on, core::cfg().bios) << value;
  }
}

// #SURNAMES does not follow the lowest-bit rule of the switches: 2 would be off by it, but here it
// sets both flags.
TEST_F(ConfigReader, SurnameModes) {
  for (auto [value, shown, all] : {std::tuple{"0", false, false}, {"1", true, false},
                                   {"2", true, true}}) {
    read(configText({{"#SURNAMES", value}}));
    EXPECT_EQ(shown, core::cfg().surnames) << value;
    EXPECT_EQ(all, core::cfg().surnamesAll) << value;
  }
}

// Decimal fields turn "abc" into 0, but a real or hexadecimal value that cannot be read leaves its
// field untouched. Planting values beforehand works because reading does not clear the record. Of
// 0x1F4 just the low byte is kept, 0xF4.
TEST_F(ConfigReader, UnreadableRealAndHexKeepTheirValue) {
  core::cfg().newBal = 9.0f;
  core::cfg().attr = 0x42;
  read(configText({{"#NEWBAL", "lots"}, {"#ATTR", "zz"}}));
  EXPECT_FLOAT_EQ(9.0f, core::cfg().newBal);
  EXPECT_EQ(0x42, core::cfg().attr);
  read(configText({{"#ATTR", "0x1F4"}}));
  EXPECT_EQ(0xF4, core::cfg().attr);
}

// Words after #TRAP act from left to right: ALL sets every category and !CHAT then clears one,
// while !ALL clears them so that login alone remains. Case does not matter.
TEST_F(ConfigReader, TrapCategories) {
  read(configText({{"#TRAP", "ALL !CHAT"}}));
  for (int t = 0; t < core::kTrapCategories; ++t)
    EXPECT_EQ(t == core::TRAP_CHAT ? 0 : 1, core::cfg().trap[size_t(t)]) << t;

  read(configText({{"#TRAP", "!ALL login"}}));
  for (int t = 0; t < core::kTrapCategories; ++t)
    EXPECT_EQ(t == core::TRAP_LOGIN ? 1 : 0, core::cfg().trap[size_t(t)]) << t;

  // Unknown words are warned about and skipped, so APPLIC after BOGUS still counts. A lone ! names
  // nothing and must not touch the unnamed category 15.
  printed.clear();
  read(configText({{"#TRAP", "!ALL BOGUS APPLIC !"}}));
  EXPECT_EQ("CONFIG.VEL - Warning: Unknown #TRAP parameter BOGUS \n"
            "CONFIG.VEL - Warning: Unknown #TRAP parameter ! \n",
            printed);
  EXPECT_EQ(1, core::cfg().trap[core::TRAP_APPLIC]);
  EXPECT_EQ(0, core::cfg().trap[core::TRAP_UNNAMED15]);

  read(configText({{"#TRAP", ""}}));  // no arguments: nothing changes
  EXPECT_EQ(1, core::cfg().trap[core::TRAP_APPLIC]);
}

// #USER clears all flags before it sets the named ones, so the planted ones vanish and NO_MAIL and
// NETWORK, slots 4 and 3, remain. It knows no negation: !PERMANENT is an unknown word. An empty
// #USER thus clears everything, where an empty #TRAP changes nothing.
TEST_F(ConfigReader, NewUserDefaults) {
  core::cfg().user.fill(1);
  read(configText({{"#USER", "no_mail NETWORK !PERMANENT"}}));
  EXPECT_EQ((std::array<uint8_t, 5>{0, 0, 0, 1, 1}), core::cfg().user);
  EXPECT_EQ("CONFIG.VEL - Warning: Unknown #USER parameter !PERMANENT \n", printed);
  read(configText({{"#USER", ""}}));
  EXPECT_EQ((std::array<uint8_t, 5>{}), core::cfg().user);
}

// An unquoted value ends at the first blank, so "North Coast" yields North, while quotes keep both
// words. The lower-case #modsetup is a second definition that replaces ATZ, and its backslashes
// are plain characters, not escapes.
TEST_F(ConfigReader, QuotingCaseAndBackslashes) {
  read(configText({{"#NODENAME", "\"Harbour Light\""}, {"#NODEREGION", "North Coast"}},
                  "#modsetup c:\\bbs\\x\n"));
  EXPECT_EQ("Harbour Light", core::cfg().nodeName);
  EXPECT_EQ("North", core::cfg().nodeRegion);
  EXPECT_EQ("c:\\bbs\\x", core::cfg().modSetup);
}

TEST_F(ConfigReader, WarningsNameTheLineAndReadingGoesOn) {
  // Line 1 is the comment; #ACCOUNTING is line 2, the extra lines follow the
  // 73 keyword lines.
  read(configText({}, "#FROBNICATE 3\n#KILL 0\n"));
  EXPECT_EQ("CONFIG.VEL (75) Warning: Unknown variable #FROBNICATE \n"
            "CONFIG.VEL (76) Warning: #KILL multiply defined!\n",
            printed);
  EXPECT_FALSE(core::cfg().kill);  // the last one wins
}

TEST_F(ConfigReader, LoginLimitsAreOptionalAndReadAtEveryStart) {
  read(configText());
  const core::LoginLimits defaults;
  EXPECT_EQ(defaults.tries, core::loginLimits().tries);
  EXPECT_EQ(defaults.unlogLimit, core::loginLimits().unlogLimit);
  // Values out of range are pulled to the nearest limit instead of being refused: -5 becomes 0 and
  // 99999999 becomes 86400.
  read(configText({}, "#LOGINTRIES 7\n#loginlock -5\n#UNLOGLIMIT 99999999\n#LOGINDELAY 3\n"));
  EXPECT_EQ("", printed) << "no warning for them";
  EXPECT_EQ(7, core::loginLimits().tries);
  EXPECT_EQ(0, core::loginLimits().lock);
  EXPECT_EQ(86400, core::loginLimits().unlogLimit);
  EXPECT_EQ(3, core::loginLimits().delay);
  // A start from the saved tables reads them alone; a line taken out
  // since goes back to its default.
  dir.write("CONFIG.VEL", "#LOGINTRIES 2\n#LOGINDELAY\n");
  // #LOGINDELAY without a value falls back to its default here, and the earlier 3 must not linger.
  // In a full read a login keyword without a value is fatal, as the last check shows.
  core::readLoginLimits();
  EXPECT_EQ(2, core::loginLimits().tries);
  EXPECT_EQ(defaults.delay, core::loginLimits().delay);
  EXPECT_EQ(defaults.lock, core::loginLimits().lock);
  EXPECT_EXIT(readToStderr(dir, configText({}, "#LOGINLOCK\n")), ::testing::ExitedWithCode(7),
              "no value for #LOGINLOCK keyword!");
}

TEST_F(ConfigReader, LongLinesAreReadInPieces) {
  // 89 characters make one piece; what follows is a line of its own, and a
  // piece that starts with "#" counts as a keyword line.
  std::string longComment = std::string(89, 'x') + "#NOSUCH 1\n";
  read(longComment + configText());
  EXPECT_EQ("CONFIG.VEL (2) Warning: Unknown variable #NOSUCH \n", printed);
}

TEST_F(ConfigReader, CrLfLinesAndEmptyNames) {
  // Quoted empty text counts as a value, so it is not the fatal "no value" case; both names then
  // take their defaults.
  std::string text = configText({{"#SYSOP", "\"\""}, {"#CREDIT_NAME", "''"}});
  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  read(crlf);
  EXPECT_EQ("", printed);
  EXPECT_EQ("Sysop", core::cfg().sysop);
  EXPECT_EQ("credit", core::cfg().creditName);
  EXPECT_EQ(dir / "msgs", core::cfg().msgPath);
}

// With resize false the five table sizes keep what the first read gave them. #WIDTH changes to 40,
// which proves that the second file was read at all.
TEST_F(ConfigReader, RereadLeavesTableSizesAlone) {
  read(configText());
  read(configText({{"#NMESSAGES", "9"}, {"#MAXLOGTAB", "9"}, {"#MESSAGEK", "9"},
                   {"#MAXTEXT", "9"}, {"#MAXFILES", "9"}, {"#WIDTH", "40"}}),
       false);
  EXPECT_EQ(5000, core::cfg().nMessages);
  EXPECT_EQ(200, core::cfg().maxLogTab);
  EXPECT_EQ(256, core::cfg().messageK);
  EXPECT_EQ(8192, core::cfg().maxText);
  EXPECT_EQ(500, core::cfg().maxFiles);
  EXPECT_EQ(40, core::cfg().width);
}

// The limit is #MESSAGEK times 1024 less 1171: 8 gives 8192 - 1171 = 7021, 4 gives 2925 and 2
// gives 877. A larger #MAXTEXT is lowered to it with a warning and reading goes on. 0 stands for
// 8192 and is lowered in the same way.
TEST_F(ConfigReader, MaxTextIsKeptWithinWhatMsgDatHolds) {
  // A message may take 1172 bytes beside its text: #MESSAGEK 4 holds a
  // #MAXTEXT of 4096 - 1171 at the most.
  struct Case {
    const char* maxText;
    const char* messageK;
    int16_t kept;
    bool warned;
  } cases[] = {
      {"8000", "256", 8000, false},
      {"7021", "8", 7021, false},   // exactly what 8 KB hold
      {"7022", "8", 7021, true},
      {"8000", "4", 2925, true},
      {"0", "4", 2925, true},       // no limit given is the whole buffer
      {"9000", "2", 877, true},
  };
  for (const Case& c : cases) {
    printed.clear();
    read(configText({{"#MAXTEXT", c.maxText}, {"#MESSAGEK", c.messageK}}));
    EXPECT_EQ(c.kept, core::cfg().maxText) << c.maxText << " in " << c.messageK;
    EXPECT_EQ(c.warned, printed.find("Warning: #MAXTEXT") != std::string::npos) << printed;
    if (c.warned) {
      EXPECT_NE(printed.find(std::string("#MESSAGEK ") + c.messageK + " holds; #MAXTEXT set to " +
                             std::to_string(c.kept)),
                std::string::npos)
          << printed;
    }
  }
  // 80 still stands for the whole buffer of 8192, while 81 is taken as a real limit.
  EXPECT_EQ(7021, core::ringTextLimit(8));
  EXPECT_EQ(8192, core::messageTextLimit(80));
  EXPECT_EQ(81, core::messageTextLimit(81));

  // A re-read while running does not take #MAXTEXT, nor warn of it.
  read(configText({{"#MAXTEXT", "8000"}, {"#MESSAGEK", "256"}}));
  printed.clear();
  read(configText({{"#MAXTEXT", "8000"}, {"#MESSAGEK", "4"}}), false);
  EXPECT_EQ(8000, core::cfg().maxText);
  EXPECT_EQ("", printed);
}

// By the same sum 1 KB leaves 1024 - 1171 = -147 bytes and 0 KB even less, so no text fits at all;
// 2 KB leaves 877.
TEST_F(ConfigReader, MsgDatTooSmallForAnyMessageIsRefused) {
  for (const char* k : {"1", "0"})
    EXPECT_EXIT(readToStderr(dir, configText({{"#MESSAGEK", k}})), ::testing::ExitedWithCode(7),
                std::string("#MESSAGEK ") + k +
                    " is too small: MSG.DAT cannot hold a message of #MAXTEXT 8192 "
                    "\\(#MESSAGEK 2 or more is needed\\)\nFatal configuration error.")
        << k;
}

TEST_F(ConfigReader, MissingDirectoryCrashes) {
  // A missing home directory is just reported, but a missing rooms directory ends the run. The
  // exact code is left open, yet it must be an exit: WIFEXITED is false for a child killed by a
  // signal.
  std::filesystem::remove(dir / "rooms");
  EXPECT_EXIT(readToStderr(dir, configText()), [](int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
  }, "No path " + dir / "rooms");
}

TEST_F(ConfigReader, GarbageIsRefusedNotCrashedOn) {
  std::string junk;
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    char ch = char(x >> 16);
    // The fixed seed gives the same junk on each run. A # at every 37th position, the very first
    // included, and extra line ends make sure that some pieces reach the keyword lookup.
    junk += (i % 37 == 0) ? '#' : (i % 53 == 0) ? '\n' : ch;
  }
  EXPECT_EXIT(readToStderr(dir, junk), ::testing::ExitedWithCode(7),
              "can not find #ACCOUNTING keyword!");
}
