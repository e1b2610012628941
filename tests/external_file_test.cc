// EXTERNAL.VEL: every limit and its message, the order of the checks, the
// tables and their selection letters, re-reading, and the seams the
// command loop, the message editor and the directory scan reach them by.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/command_hooks.h"
#include "board/command_loop.h"
#include "base/external_file.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "messaging/entry.h"
#include "scratch_dir.h"

namespace {

// Core state and the external tables are global, so each test begins by resetting both and
// pointing homePath at its own scratch directory. Nothing read by an earlier test can then satisfy
// a later check.
class ExternalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::external::resetState();
    core::cfg().homePath = dir.path();
  }
  // For text that the reader accepts. A refused line ends the whole process, so such input goes
  // through readToStderr in a child process instead.
  void read(const std::string& text) {
    dir.write("EXTERNAL.VEL", text);
    core::readExternalFile();
  }
  ScratchDir dir;
};

// The reader runs in a death test's child whose console goes to stderr.
void readToStderr(const ScratchDir& dir, const std::string& text) {
  // EXPECT_EXIT matches its pattern against the child's stderr, so the console messages have to be
  // sent there.
  core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
  dir.write("EXTERNAL.VEL", text);
  core::readExternalFile();
  // Reached only when the reader accepted the text. Status 0 then differs from the expected 7, so
  // a limit that has stopped working fails the test.
  std::exit(0);
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The input also covers what is tolerated: a comment line, a keyword in lower case, commands with
// and without quotes, keywords that this reader passes over, and a last line without its #, which
// adds no entry.
TEST_F(ExternalFile, EveryKeywordFillsItsTable) {
  read("; comment\n"
       "#PROTOCOL Xmodem 1 0 128 \"rx %f\" \"sx %f\"\n"
       "#protocol Zmodem 0 1 10240 rz \"sz -b %f\"\n"
       "#EDITOR Nano 1 \"nano %f\"\n"
       "#EDITOR vi 0 vi\n"
       "#DEFAULT_GROUP Network\n"
       "#EXTERNAL Trivia 0 \"trivia %f\"\n"
       "#ADCHANCE 25\n"
       "#ADTIME 90\n"
       "#DIRECTORY /etc*\n"
       "#SOMETHING else\n"
       "EXTERNAL Ignored 0 x\n");
  const core::external::State& s = core::external::state();
  // The selection letter is the first letter of the name in lower case, and the letters stand in
  // file order: Xmodem and Zmodem give xz.
  EXPECT_EQ("xz", s.protocolKeys);
  EXPECT_EQ("Xmodem", s.protocols[0].name);
  EXPECT_EQ(1, s.protocols[0].netConsole);
  EXPECT_EQ(0, s.protocols[0].batch);
  EXPECT_EQ(128, s.protocols[0].block);
  EXPECT_EQ("rx %f", s.protocols[0].receive);
  EXPECT_EQ("sx %f", s.protocols[0].send);
  EXPECT_EQ(10240, s.protocols[1].block);
  // Protocol numbers start at 1 while the table starts at 0, so number 2 is protocols[1], Zmodem,
  // with batch 1. Number 3 lies past the two entries and answers false.
  EXPECT_TRUE(core::isBatchProtocol(2));
  EXPECT_FALSE(core::isBatchProtocol(1));
  EXPECT_FALSE(core::isBatchProtocol(3));
  EXPECT_EQ("nv", s.editorKeys);
  EXPECT_EQ("nano %f", s.editors[0].command);
  EXPECT_EQ(1, s.editors[0].local);
  EXPECT_EQ("Network", s.defaultGroup);
  ASSERT_EQ(1u, core::externalCommandList().size());
  EXPECT_EQ("trivia %f", core::externalCommandList()[0].command);
  EXPECT_EQ(25, core::cfg().adChance);
  EXPECT_EQ(90, core::cfg().adTime);
}

// Letters may repeat in the table. A lookup ignores case and takes the first match, so zippy can
// be reached by its number 2 but not by its letter.
TEST_F(ExternalFile, TheFirstOfTwoProtocolsWithOneLetterIsChosen) {
  read("#PROTOCOL Zmodem 0 0 1024 rz sz\n#PROTOCOL zippy 0 1 0 a b\n");
  EXPECT_EQ("zz", core::external::state().protocolKeys);
  EXPECT_EQ(1, core::protocolNumber('Z'));
  EXPECT_EQ(1, core::protocolNumber('z'));
  // Zero stands for no such protocol, which works because valid numbers start at 1.
  EXPECT_EQ(0, core::protocolNumber('y'));
  EXPECT_EQ("zippy", core::protocolAt(2)->name);
  EXPECT_EQ(nullptr, core::protocolAt(3));
}

// Entries of one keyword need not be adjacent in the file: Trivia still lands right after Games,
// with its own local switch intact.
TEST_F(ExternalFile, AnAdChanceBetweenTwoExternalsKeepsBoth) {
  read("#EXTERNAL Games 0 games\n#ADCHANCE 10\n#EXTERNAL Trivia 1 trivia\n");
  auto list = core::externalCommandList();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("Games", list[0].name);
  EXPECT_EQ("Trivia", list[1].name);
  EXPECT_EQ(1, list[1].local);
  EXPECT_EQ(10, core::cfg().adChance);
}

// The long fields are one character below what the Limits table refuses: 19 for protocol, editor
// and group names, 39 for protocol and external commands, 29 for editor commands and 30 for
// external names. With both templates at 39 a protocol line would hold 10 + 19 + 7 + 39 + 1 + 39 =
// 115 characters, so receive and send are tried on separate lines.
TEST_F(ExternalFile, LongestFieldsAreTakenWhole) {
  std::string cmd39 = repeat('c', 39);
  read("#EXTERNAL " + repeat('n', 30) + " 1 " + cmd39 + "\n" +
       // A line is read in pieces of 89 characters: the two longest
       // templates do not fit on one.
       "#PROTOCOL " + repeat('p', 19) + " 0 0 0 " + repeat('r', 39) + " s\n" +
       "#PROTOCOL q 0 0 0 r " + repeat('s', 39) + "\n" +
       "#EDITOR " + repeat('e', 19) + " 1 " + repeat('x', 29) + "\n" +
       "#DEFAULT_GROUP " + repeat('g', 19) + "\n");
  auto list = core::externalCommandList();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(cmd39, list[0].command);
  EXPECT_EQ(1, list[0].local);   // the 39-character command leaves its switch alone
  EXPECT_EQ(repeat('r', 39), core::protocolAt(1)->receive);
  EXPECT_EQ(repeat('p', 19), core::protocolAt(1)->name);
  EXPECT_EQ(repeat('s', 39), core::protocolAt(2)->send);
  EXPECT_EQ(repeat('x', 29), core::editorFor('E')->command);
  EXPECT_EQ(repeat('g', 19), core::external::state().defaultGroup);
}

// The second file has fewer entries than the first in each table, so a count or a text carried
// over from the first read would show up.
TEST_F(ExternalFile, AReReadStartsTheCountsAfresh) {
  read("#PROTOCOL Xmodem 0 0 0 a b\n#PROTOCOL Ymodem 0 0 0 a b\n#EDITOR vi 0 vi\n"
       "#EXTERNAL Games 0 g\n#EXTERNAL Trivia 0 t\n#DEFAULT_GROUP Net\n");
  dir.mkdir("elsewhere");
  // The working directory is moved away from homePath, where the new file is written. The re-read
  // has to find the file there and then restore the directory it was called from.
  std::string elsewhere = dir / "elsewhere";
  ::chdir(elsewhere.c_str());
  dir.write("EXTERNAL.VEL", "#PROTOCOL Kermit 0 0 0 a b\n#EXTERNAL Games 0 g2\n");
  core::rereadExternalFile();
  EXPECT_EQ(elsewhere, std::filesystem::current_path().string());
  const core::external::State& s = core::external::state();
  EXPECT_EQ("k", s.protocolKeys);
  EXPECT_EQ("", s.editorKeys);
  EXPECT_EQ("", s.defaultGroup);
  EXPECT_EQ(0, core::protocolNumber('y'));
  // The old entry is still in the table but no longer in force.
  EXPECT_EQ("Trivia", s.commands[1].name);
  auto list = core::externalCommandList();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("g2", list[0].command);
}

// installExternalTables connects the loaded tables to the hooks of the editor and the command
// loop. The lookups go through those hooks, and through validFilename, to show that the entries
// arrive there with the local switch 1 turned into localOnly.
TEST_F(ExternalFile, TheSeamsReachTheTables) {
  read("#EDITOR Nano 1 \"nano %f\"\n#PROTOCOL Batch 0 1 0 a b\n#PROTOCOL Single 0 0 0 a b\n#EXTERNAL Games 1 games\n");
  core::installExternalTables();
  const messages::ExternalEditor* ed = messages::entry::hooks().findEditor('n');
  ASSERT_NE(nullptr, ed);
  EXPECT_EQ("Nano", ed->name);
  EXPECT_TRUE(ed->localOnly);
  EXPECT_EQ(nullptr, messages::entry::hooks().findEditor('q'));
  auto cmds = core::cmd::hooks().externalCommands();
  ASSERT_EQ(1u, cmds.size());
  EXPECT_TRUE(cmds[0].localOnly);
  // A batch protocol takes a list of names with blanks in it.
  EXPECT_EQ(1, files::validFilename("a.txt b.txt", 1));
  // Protocol 2 has batch 0, so the same text with a blank in it is refused with -1.
  EXPECT_EQ(-1, files::validFilename("a.txt b.txt", 2));
}

// One refused file. The name becomes the suffix of the test's name, so it must be unique and made
// of letters, digits or underscores. The message is used as a regular expression, where a full
// stop matches any character.
struct BadLine {
  const char* name;
  std::string text;
  const char* message;
};

class ExternalFileErrors : public ExternalFile, public ::testing::WithParamInterface<BadLine> {};

// Status 7 belongs to a configuration error, and the pattern asks for the abort line right after
// the specific message, with nothing printed between them.
TEST_P(ExternalFileErrors, RefusesTheLine) {
  EXPECT_EXIT(readToStderr(dir, GetParam().text), ::testing::ExitedWithCode(7),
              std::string(GetParam().message) + "\nFatal configuration error. Aborting.");
}

// The names P0, P1 and so on share the letter p, which the table allows, so with 31 lines only the
// count can be refused.
std::string protocols(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "#PROTOCOL P" + std::to_string(i) + " 0 0 0 a b\n";
  return s;
}
// Identical lines are enough to overrun a count, because a repeated name is not refused by itself.
std::string lines(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// The values sit just past the accepted limits, such as block 10241 against the 10240 read in an
// earlier test. Rows with Order in their name break several rules at once and expect the message
// of the check that comes first.
INSTANTIATE_TEST_SUITE_P(
    Limits, ExternalFileErrors,
    ::testing::Values(
        BadLine{"ProtocolName20", "#PROTOCOL " + repeat('p', 20) + " 0 0 0 a b\n",
                "Protocol name over 20 characters"},
        BadLine{"NetConsole", "#PROTOCOL Z 2 0 0 a b\n", "Net/Console field must be 0 or 1"},
        BadLine{"Batch", "#PROTOCOL Z 0 7 0 a b\n", "Batch field must be 0 or 1"},
        BadLine{"BlockHigh", "#PROTOCOL Z 0 0 10241 a b\n", "Block field must be 0 to 10K"},
        BadLine{"BlockNegative", "#PROTOCOL Z 0 0 -1 a b\n", "Block field must be 0 to 10K"},
        BadLine{"Receive", "#PROTOCOL Z 0 0 0 " + repeat('r', 40) + " b\n",
                "Receive command over 40 characters"},
        BadLine{"Send", "#PROTOCOL Z 0 0 0 a " + repeat('s', 40) + "\n",
                "Send command over 40 characters"},
        // The name is checked before the switches.
        BadLine{"ProtocolOrder", "#PROTOCOL " + repeat('p', 20) + " 9 9 99999 a b\n",
                "Protocol name over 20 characters"},
        BadLine{"ProtocolCount", protocols(31), "Too many external protocols"},
        BadLine{"ProtocolFewArgs", "#PROTOCOL Zmodem 0 0 1024 rz\n",
                "Too few arguments for #PROTOCOL command"},
        BadLine{"EditorName", "#EDITOR " + repeat('e', 20) + " 0 vi\n", "Editor name over 20 characters"},
        BadLine{"EditorCommand", "#EDITOR vi 0 " + repeat('c', 30) + "\n", "Command line over 30 characters"},
        // The command's length is checked before the local switch.
        BadLine{"EditorOrder", "#EDITOR vi 5 " + repeat('c', 30) + "\n", "Command line over 30 characters"},
        BadLine{"EditorLocal", "#EDITOR vi 2 vi\n", "Local field must be 0 or 1"},
        BadLine{"EditorCount", lines("#EDITOR vi 0 vi\n", 21), "Only 20 external editors"},
        BadLine{"EditorFewArgs", "#EDITOR vi 0\n", "Too few arguments for #EDITOR command"},
        BadLine{"DefaultGroup", "#DEFAULT_GROUP " + repeat('g', 20) + "\n",
                "Default group name over 20 characters"},
        BadLine{"ExternalCount", lines("#EXTERNAL Games 0 g\n", 31), "Too many #EXTERNAL commands"},
        BadLine{"ExternalFewArgs", "#EXTERNAL Games 0\n", "Too few arguments for #EXTERNAL command"},
        BadLine{"ExternalLocal", "#EXTERNAL Games x g\n", "Local field bad; must be 0 or 1"},
        BadLine{"ExternalName", "#EXTERNAL " + repeat('n', 31) + " 0 g\n", "#EXTERNAL name too long."},
        BadLine{"ExternalCommand", "#EXTERNAL Games 0 " + repeat('c', 40) + "\n",
                "#EXTERNAL command line too long."},
        BadLine{"AdChanceLetters", "#ADCHANCE ten\n", "ADCHANCE must be a whole number"},
        BadLine{"AdChanceTwo", "#ADCHANCE 10 20\n", "Incorrect number of arguments for #ADCHANCE command"},
        BadLine{"AdChanceNone", "#ADCHANCE\n", "Incorrect number of arguments for #ADCHANCE command"},
        BadLine{"AdTimeLetters", "#ADTIME soon\n", "ADTIME must be a whole number"},
        BadLine{"AdTimeTwo", "#ADTIME 1 2\n", "Incorrect number of arguments for #ADTIME command"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

// The scratch directory holds no EXTERNAL.VEL at this point. A missing file ends with status 1,
// distinct from the 7 of a bad line.
TEST_F(ExternalFile, AMissingFileEndsTheProgramWithOne) {
  EXPECT_EXIT(
      {
        core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
        core::readExternalFile();
      },
      ::testing::ExitedWithCode(1), "Can't find EXTERNAL.VEL!");
}

// Ties the demo configuration to the reader, so a change to its protocols or editors has to be
// matched here. The letters zb mean that the first protocol's name starts with z and the second
// with b; of these two only the second is a batch protocol.
TEST_F(ExternalFile, TheDemoFileReads) {
  std::filesystem::copy_file(std::string(QVEL_SOURCE_DIR) + "/demo/EXTERNAL.VEL", dir / "EXTERNAL.VEL");
  core::readExternalFile();
  EXPECT_EQ("zb", core::external::state().protocolKeys);
  EXPECT_FALSE(core::isBatchProtocol(1));
  EXPECT_TRUE(core::isBatchProtocol(2));
  EXPECT_EQ("/usr/bin/sz -b -e %f", core::protocolAt(1)->send);
  EXPECT_EQ("n", core::external::state().editorKeys);
}

}  // namespace
