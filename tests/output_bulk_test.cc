// putString's bulk writer against the per-word path it stands in for: the
// same texts under the same settings must give the same bytes on the line,
// the same console grid, the same printer file and the same output state.
// And the reader's keys and a lost carrier still stop a long text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "terminal/output.h"
#include "tests/terminal_fakes.h"

namespace {

using namespace terminal;

// A line whose input changes only when it is looked at, as the port's does:
// keys and a carrier drop are due once so many bytes have been sent, and
// appear at the next look. Its bulk put takes at most `bulkCap` bytes a call.
class PumpedLine : public qtest::FakeLine {
 public:
  size_t bulkCap = SIZE_MAX;
  size_t bulkCalls = 0;
  std::vector<std::pair<size_t, uint8_t>> keysAt;   // bytes sent, key
  size_t carrierLostAt = SIZE_MAX;
  bool atTicks = true;   // false: a tty, read at every look

  size_t putBytes(const uint8_t* p, size_t n) override {
    ++bulkCalls;
    size_t k = n < bulkCap ? n : bulkCap;
    sent.append(reinterpret_cast<const char*>(p), k);
    return k;
  }
  bool pumpedInput() override { return atTicks; }
  bool rxEmpty() override {
    pump();
    return rx.empty();
  }
  bool carrierDetect() override {
    pump();
    return carrier;
  }

 private:
  void pump() {
    for (auto it = keysAt.begin(); it != keysAt.end();) {
      if (sent.size() >= it->first) {
        rx.push_back(it->second);
        it = keysAt.erase(it);
      } else {
        ++it;
      }
    }
    if (sent.size() >= carrierLostAt) carrier = false;
  }
};

struct Settings {
  int width = 79;
  bool ibm = true, upper = false, altCase = false, ansi = false, tabs = false;
  int nulls = 0;
  bool linefeeds = true;
  int height = 0;
  bool expert = true;
  uint8_t echo = ECHO_CALLER, which = IO_MODEM;
  bool printer = false;
  uint8_t state = OUT_NORMAL;
  uint8_t column = 1, last = ' ';
  uint16_t pacing = 0;
  size_t bulkCap = SIZE_MAX;
  std::string keys;   // waiting before the text
  // The console linked to the routing as the board links it, so that text
  // routed to the caller alone leaves its grid alone; unlinked, it takes
  // every line end.
  bool linked = true;
};

struct Outcome {
  std::string sent, printer;
  std::vector<Cell> console;
  int row = 0, col = 0;
  int result = 0;
  int column = 0, last = 0, lines = 0, state = 0, doto = 0, echo = 0;
  bool upperNext = false, ansi = false, ibm = false;
  uint8_t attr = 0;
  uint32_t charsSent = 0;
  size_t keysLeft = 0;
  int waits = 0;
  bool operator==(const Outcome&) const = default;
};

std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

class OutputBulkTest : public qtest::TerminalTest {
 protected:
  PumpedLine pumped;

  void TearDown() override {
    setBulkOutput(true);
    qtest::TerminalTest::TearDown();
  }

  // A fresh terminal on a fresh line, 79 columns wide.
  void freshLine() {
    SetUp();
    pumped = PumpedLine{};
    installLine(&pumped);
    users::callVars().termWidth = 79;
  }

  Outcome run(const std::string& text, const Settings& s, bool bulk) {
    SetUp();
    pumped = PumpedLine{};
    pumped.bulkCap = s.bulkCap;
    installLine(&pumped);
    if (s.linked) {
      ConsoleLinks links;
      links.consoleOutOn = [] { return output::state().consoleOutOn; };
      setConsoleLinks(links);
    }
    users::CallVars& v = users::callVars();
    v.termWidth = uint8_t(s.width);
    v.termIBM = s.ibm;
    v.termUpper = s.upper;
    v.termAnsi = s.ansi;
    v.termTabs = s.tabs;
    v.termNulls = uint8_t(s.nulls);
    v.termLinefeeds = s.linefeeds;
    v.userExpert = s.expert;
    output::State& o = output::state();
    o.altCaseMode = s.altCase;
    o.echoMode = s.echo;
    o.whichIO = s.which;
    o.outputState = s.state;
    o.outColumn = s.column;
    o.lastOutChar = s.last;
    o.outputPacing = s.pacing;
    modemout::state().drainCheckInterval = 10;
    int height = s.height;
    qtest::setPageLines(height);
    int activity = 0;
    output::hooks().activity = [&activity] { ++activity; };
    // Each pause is answered with Enter.
    input::hooks().wait = [this](int) {
      ++waits;
      pumped.rx.push_back('\r');
      if (waits > 10000) core::state().exitRequest = 1;
    };
    for (char c : s.keys) pumped.rx.push_back(uint8_t(c));
    std::FILE* printer = nullptr;
    if (s.printer) {
      printer = std::tmpfile();
      o.printerOn = true;
      o.printerFile = printer;
    }
    setBulkOutput(bulk);
    Outcome r;
    r.result = putString(text);
    setBulkOutput(true);
    r.sent = pumped.sent;
    if (printer) {
      std::fflush(printer);
      std::rewind(printer);
      int c;
      while ((c = std::fgetc(printer)) != EOF) r.printer += char(c);
    }
    const ScreenGrid& g = screen::state().grid;
    r.console = g.cells();
    r.row = g.curRow;
    r.col = g.curCol;
    r.column = o.outColumn;
    r.last = o.lastOutChar;
    r.lines = o.outLineCount;
    r.state = o.outputState;
    r.doto = o.dotoMessage;
    r.echo = o.echoMode;
    r.upperNext = o.altCaseUpperNext;
    r.ansi = v.termAnsi;
    r.ibm = v.termIBM;
    r.attr = g.consoleAttr;
    r.charsSent = modemout::state().charsSent;
    r.keysLeft = pumped.rx.size();
    r.waits = waits * 1000 + activity;
    return r;
  }

  void expectSame(const std::string& text, const Settings& s, const std::string& label) {
    Outcome slow = run(text, s, false);
    Outcome fast = run(text, s, true);
    EXPECT_EQ(show(slow.sent), show(fast.sent)) << label << " text " << show(text);
    EXPECT_EQ(show(slow.printer), show(fast.printer)) << label;
    EXPECT_TRUE(slow == fast) << label << " text " << show(text) << "\n result " << slow.result << "/"
                              << fast.result << " column " << slow.column << "/" << fast.column
                              << " last " << slow.last << "/" << fast.last << " lines " << slow.lines
                              << "/" << fast.lines << " state " << slow.state << "/" << fast.state
                              << " chars " << slow.charsSent << "/" << fast.charsSent << " waits "
                              << slow.waits << "/" << fast.waits << " console "
                              << (slow.console == fast.console) << " cursor " << slow.row << ","
                              << slow.col << "/" << fast.row << "," << fast.col;
  }
};

std::vector<Settings> settingsTable() {
  std::vector<Settings> t;
  // Each entry is the default (a caller on the modem only) with a change.
  auto add = [&t](auto change) {
    Settings s;
    change(s);
    t.push_back(s);
  };
  add([](Settings&) {});
  add([](Settings& s) { s.echo = ECHO_BOTH; s.printer = true; });   // console and printer too
  add([](Settings& s) { s.width = 10; s.nulls = 2; s.linefeeds = false; });
  add([](Settings& s) { s.width = 2; });
  add([](Settings& s) { s.width = 255; s.column = 200; });
  add([](Settings& s) { s.height = 3; s.width = 20; });                               // paged
  add([](Settings& s) { s.height = 3; s.width = 20; s.expert = false; s.echo = ECHO_BOTH; });  // prompted
  add([](Settings& s) { s.ibm = false; s.ansi = true; s.tabs = true; s.echo = ECHO_BOTH; });
  add([](Settings& s) { s.upper = true; });
  add([](Settings& s) { s.altCase = true; s.echo = ECHO_BOTH; });
  add([](Settings& s) { s.which = IO_CONSOLE; });
  add([](Settings& s) { s.state = OUT_NOSTOP; s.height = 2; });
  add([](Settings& s) { s.state = OUT_JUMP; });
  add([](Settings& s) { s.last = '\n'; s.column = 30; });                              // after a line feed
  add([](Settings& s) { s.bulkCap = 7; s.nulls = 1; });                               // a slow device
  add([](Settings& s) { s.bulkCap = 0; });                                            // a refusing one
  add([](Settings& s) { s.linked = false; });
  add([](Settings& s) { s.linked = false; s.height = 3; s.width = 20; });
  return t;
}

const std::vector<std::string>& fixedTexts() {
  static const std::vector<std::string> texts = {
      "",
      "one",
      "one two three ",
      "   leading spaces",
      "trailing   ",
      "one\ntwo",
      "one\n two",
      "one\n\ntwo",
      "one\n\ttwo",
      "end with a line feed\n",
      "\n starts a paragraph",
      "tab\there\tand\tthere",
      "\x01" "cgreen\x01" "0 and \x01" "3bright\x01" "0.",
      "colour at the end\x01",
      "graphics \xC9\xCD\xCD\xBB and \xFF and \x80",
      "carriage\rreturn and \x13 and \x0F and \x7F",
      std::string(78, 'a') + " " + std::string(79, 'b') + " " + std::string(80, 'c'),
      std::string(300, 'x') + " after",
      "a " + std::string(300, ' ') + "b",
      "word\n" + std::string(260, ' ') + "long spaces after a paragraph",
      "one two\n three\n four\n" + std::string(90, ' ') + "more spaces than a line",
      "one two\n three\n four\n" + std::string(78, ' ') + "nearly as many as a line",
      std::string(9, 'w') + " " + std::string(10, 'w') + " " + std::string(11, 'w'),
      "+++ escape characters +++ATH",
  };
  return texts;
}

TEST_F(OutputBulkTest, FixedTextsMatchThePerWordPathUnderEverySetting) {
  std::vector<Settings> table = settingsTable();
  for (size_t si = 0; si < table.size(); ++si) {
    for (const std::string& text : fixedTexts()) expectSame(text, table[si], "setting " + std::to_string(si));
  }
}

TEST_F(OutputBulkTest, RandomTextsMatchThePerWordPath) {
  const std::vector<std::string> tokens = {
      "The", "quick", "brown", "fox", "jumps", " ", " ", " ", "  ", "\n", "\n ", "\n\n", "\t",
      "\x01" "c", "\x01" "0", "\x01" "H", "\x01", "\xC9", "\xFF", "\r", "\x7F", "\x13", "x\ny",
      "+", std::string(20, 'm'), std::string(79, 'L'), std::string(257, 'z'), ".", "a\n b",
  };
  std::vector<Settings> table = settingsTable();
  std::mt19937 rng(4711);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    int count = int(rng() % 50);
    // Mostly plain words and spaces, now and then anything else.
    for (int i = 0; i < count; ++i) text += tokens[rng() % 8 == 0 ? rng() % tokens.size() : rng() % 9];
    const Settings& s = table[size_t(round) % table.size()];
    expectSame(text, s, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

std::string longText(size_t size) {
  std::string text;
  while (text.size() < size) text += "The quick brown fox jumps over the lazy dog and runs on.\n ";
  text.resize(size);
  return text;
}

TEST_F(OutputBulkTest, LongTextsPastTheGatheringBuffersMatch) {
  std::string joined;
  for (int i = 0; i < 900; ++i) joined += "word" + std::to_string(i) + (i % 13 == 0 ? "\n" : " ");
  Settings paged;
  paged.height = 24;
  paged.echo = ECHO_BOTH;
  Settings slowDevice;
  slowDevice.bulkCap = 1000;
  Settings pagedCaller;
  pagedCaller.height = 24;
  Settings nulls;
  nulls.width = 70;
  nulls.nulls = 3;
  nulls.linefeeds = false;
  for (const Settings& s : {Settings{}, paged, slowDevice, pagedCaller, nulls}) {
    expectSame(longText(40000), s, "long");
    expectSame(joined, s, "joined");
  }
}

TEST_F(OutputBulkTest, KeyWaitingBeforeTheTextActsAfterItsFirstWord) {
  for (std::string keys : {"S", "N", "J", "s", "K", "R", "\x13", "~", "!", "JS", "KR", "~!N"}) {
    Settings s;
    s.keys = keys;
    expectSame(longText(5000), s, "key " + show(keys));
    EXPECT_EQ(run(longText(5000), s, true).sent.size() < 100, keys.find_first_of("SNs") != std::string::npos)
        << show(keys);
  }
}

// A key that reaches the port while a long text goes out stops it at a word
// boundary soon after: at the latest after the few KB between two looks.
TEST_F(OutputBulkTest, KeyArrivingDuringALongTextStopsItAtAWordBoundary) {
  const std::string text = longText(200000);
  for (bool bulk : {false, true}) {
    freshLine();
    output::state().echoMode = ECHO_CALLER;
    pumped.keysAt = {{50000, 'S'}};
    setBulkOutput(bulk);
    EXPECT_EQ(putString(text), 1);
    EXPECT_EQ(output::state().outputState, OUT_STOP);
    size_t n = pumped.sent.size();
    EXPECT_GE(n, 50000u);
    EXPECT_LT(n, 50000u + 4096 + 200) << "bulk " << bulk;
    // The text ends after the spaces of a word, the stop's colour reset
    // is not sent to a terminal without ANSI.
    EXPECT_EQ(pumped.sent.back(), ' ') << "bulk " << bulk;
    EXPECT_TRUE(pumped.rx.empty());
    if (bulk) {
      EXPECT_LT(pumped.bulkCalls, 30u);   // gathered, not byte by byte
    }
  }
}

// On a line read at every look (a real modem's tty) the key stops the text
// at the very word the per-word path stops it at.
TEST_F(OutputBulkTest, KeyOnALineReadAtEveryLookStopsAtTheSameWord) {
  const std::string text = longText(100000);
  std::string want;
  for (bool bulk : {false, true}) {
    freshLine();
    pumped.atTicks = false;
    pumped.keysAt = {{30003, 'S'}};
    setBulkOutput(bulk);
    EXPECT_EQ(putString(text), 1);
    if (!bulk) {
      want = pumped.sent;
      EXPECT_LT(want.size(), 30003u + 20);
    } else {
      EXPECT_EQ(show(want), show(pumped.sent));
    }
  }
}

TEST_F(OutputBulkTest, CtrlSDuringALongTextPausesUntilTheNextKey) {
  const std::string text = longText(100000);
  std::string want;
  for (bool bulk : {false, true}) {
    freshLine();
    pumped.keysAt = {{30000, 0x13}};
    size_t sentAtPause = 0;
    input::hooks().wait = [&](int) {
      if (!sentAtPause) sentAtPause = pumped.sent.size();
      pumped.rx.push_back('\r');
    };
    setBulkOutput(bulk);
    EXPECT_EQ(putString(text), 0);
    EXPECT_EQ(output::state().outputState, OUT_NORMAL);
    EXPECT_GE(sentAtPause, 30000u);
    EXPECT_LT(sentAtPause, 30000u + 4096 + 200) << "bulk " << bulk;
    // Paused and resumed, the whole text arrives unchanged.
    if (!bulk) {
      want = pumped.sent;
    } else {
      EXPECT_EQ(want, pumped.sent);
    }
  }
}

TEST_F(OutputBulkTest, CarrierLostDuringALongTextIsNoticed) {
  const std::string text = longText(100000);
  for (bool bulk : {false, true}) {
    freshLine();
    pumped.carrierLostAt = 20000;
    setBulkOutput(bulk);
    EXPECT_EQ(putString(text), 1);
    EXPECT_EQ(output::state().outputState, OUT_STOP);
    EXPECT_TRUE(carrier::state().justLostCarrier);
    EXPECT_FALSE(carrier::state().haveCarrier);
    EXPECT_LT(pumped.sent.size(), 20000u + 4096 + 200) << "bulk " << bulk;
  }
}

}  // namespace
