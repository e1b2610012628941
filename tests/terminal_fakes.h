// Fakes for the devices under the output and input layers: a line that
// records what is sent and delivers what the caller types, a console
// keyboard, a clock moved by the wait, and a fixture that puts the layers
// into a known state with a caller connected on the modem.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"

namespace qtest {

class FakeLine : public terminal::Line {
 public:
  std::string sent;
  std::deque<uint8_t> rx;
  bool carrier = true;
  int dtrDrops = 0;
  int services = 0;   // the pump run by the board's sleeps
  void putByte(uint8_t c) override { sent += char(c); }
  void service() override { ++services; }
  bool rxEmpty() override { return rx.empty(); }
  int getByte() override {
    if (rx.empty()) return -1;
    int c = rx.front();
    rx.pop_front();
    return c;
  }
  bool carrierDetect() override { return carrier; }
  void dtrLow() override {
    ++dtrDrops;
    carrier = false;   // the modem hangs up
  }
};

class FakeConsole : public terminal::ConsoleInput {
 public:
  std::deque<int> keys;
  bool keyboard = true;   // false: a board with no terminal to type on
  bool keyWaiting() override { return !keys.empty(); }
  bool canType() override { return keyboard; }
  int getKey() override {
    int c = keys.front();
    keys.pop_front();
    return c;
  }
};

class TerminalTest : public ::testing::Test {
 protected:
  FakeLine line;
  FakeConsole console;
  int32_t now = 1000;
  int waits = 0;
  // What the caller types: one piece arrives each time the board waits, so
  // that a key is read when the board asks for it and not earlier.
  std::deque<std::string> typed;
  std::vector<std::string> blurbs;

  // Also called again by table tests to start each case afresh.
  void SetUp() override {
    line = FakeLine{};
    console.keys.clear();
    typed.clear();
    blurbs.clear();
    waits = 0;
    now = 1000;
    core::resetState();
    core::cfg().attr = 0x07;
    core::cfg().wattr = 0x1F;
    core::cfg().cattr = 0x0E;
    core::cfg().uttr = 0x09;
    terminal::output::resetState();
    terminal::output::hooks() = {};
    terminal::input::resetState();
    terminal::input::hooks() = {};
    terminal::carrier::resetState();
    terminal::resetModemControl();
    terminal::screen::resetState();
    terminal::modemout::resetState();
    users::callVars() = {};
    users::CallVars& v = users::callVars();
    v.termWidth = 80;
    v.termLinefeeds = true;
    v.termIBM = true;
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().modStat = true;
    core::cfg().timeout = 10;
    core::cfg().unlogTimeout = 5;
    terminal::installLine(&line);
    terminal::installConsoleInput(&console);
    terminal::setSecondsSource([this] { return now; });
    terminal::input::hooks().wait = [this](int ms) {
      ++waits;
      now += ms >= 1000 ? ms / 1000 : 1;
      if (!typed.empty()) {
        for (char c : typed.front()) line.rx.push_back(uint8_t(c));
        typed.pop_front();
      }
      if (waits > 100000) {
        ADD_FAILURE() << "the wait never ended";
        core::state().exitRequest = 1;
      }
    };
    terminal::input::hooks().showBlurb = [this](const char* name) { blurbs.push_back(name); };
  }

  void TearDown() override {
    terminal::installLine(nullptr);
    terminal::installConsoleInput(nullptr);
    terminal::setSecondsSource(nullptr);
    terminal::output::resetState();
    terminal::resetModemControl();
    core::setUserSink(nullptr);
  }

  // Each key arrives at its own wait.
  void typeKeys(const std::string& keys) {
    for (char c : keys) typed.push_back(std::string(1, c));
  }
  std::string console0() { return terminal::rowText(0); }
};

// The visible text of a row, without the blanks at its end.
inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Pauses every `lines` lines, as a logged-in caller's record would ask.
inline void setPageLines(int lines) {
  static uint8_t stored;
  stored = uint8_t(lines);
  terminal::settings().pageLines = &stored;
}

}  // namespace qtest
