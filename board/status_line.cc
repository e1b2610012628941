// The status line on the console's last row and the key help box above it.
// Both are drawn in #WATTR straight into the grid and leave the cursor
// where the call's output left it.
#include <algorithm>
#include <cstdio>

#include "board/command_loop.h"
#include "base/datetime.h"
#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "board/console.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace terminal {

namespace console {
namespace {
State gState;
Hooks gHooks;
}  // namespace
State& state() { return gState; }
// Only the state goes back to its defaults; the installed hooks are kept.
void resetState() { gState = State{}; }
Hooks& hooks() { return gHooks; }
}  // namespace console

namespace {

// The date format in userField spells out the same 29, so the two must change together.
constexpr int kUserField = 29;
constexpr uint8_t kDoubleBar = 0xBA, kDoubleLine = 0xCD;
constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kTopJoint = 0xD1;
constexpr uint8_t kBottomLeft = 0xC8, kBottomRight = 0xBC, kBottomJoint = 0xCF;
constexpr uint8_t kKeySquare = 0xFE;
// The widths add up to 74, and the six bars around them make a row of 80. Borders and key rows
// both use this table, which keeps the joints in line with the bars.
constexpr int kCellWidths[5] = {15, 15, 14, 15, 15};

// A switch that is off still takes one column, so the fields after it do not move.
char sym(bool on, uint8_t symbol) { return char(on ? symbol : kShade); }

std::string shaded(size_t n) { return std::string(n, char(kShade)); }

std::string userField(const StatusFields& f) {
  if (!f.loggedIn) {
    char buf[kUserField + 1];
    // The format both pads and cuts, so the text always fills the field and fits the buffer.
    std::snprintf(buf, sizeof buf, "%-29.29s", f.timeText.c_str());
    return buf;
  }
  // The cut must come before the centring below, where a longer name would make the unsigned
  // difference wrap.
  std::string name = f.userName.substr(0, kUserField);
  std::string field = shaded(kUserField);
  // A name of 4 letters starts at (29 - 4) / 2 = 12, with the odd column left on its right.
  field.replace((kUserField - name.size()) / 2, name.size(), name);
  return field;
}

// The capital C says that chat is available, the R that the caller has asked for it. All four
// cases are four columns wide.
std::string chatField(const StatusFields& f) {
  if (f.chatAvailable) return f.callerAsked ? "RCht" : "Chat";
  return f.callerAsked ? "rcht" : shaded(4);
}

std::string cell(const char* key, const char* label, int width) {
  std::string text = std::string(" ") + key + " " + char(kKeySquare) + " " + label;
  // Short cells are padded and long ones cut. "F7" with "Bells-Off" takes exactly its 15 columns,
  // so a longer label there would lose its end.
  text.resize(size_t(width), ' ');
  return text;
}

std::string border(uint8_t left, uint8_t joint, uint8_t right) {
  std::string row(1, char(left));
  for (int i = 0; i < 5; ++i) {
    row += std::string(size_t(kCellWidths[i]), char(kDoubleLine));
    row += char(i < 4 ? joint : right);
  }
  return row;
}

std::string cellRow(const char* const keys[5], const char* const labels[5]) {
  std::string row(1, char(kDoubleBar));
  for (int i = 0; i < 5; ++i) {
    row += cell(keys[i], labels[i], kCellWidths[i]);
    row += char(i < 4 ? kSingleBar : kDoubleBar);
  }
  return row;
}

ScreenGrid& grid() { return screen::state().grid; }

// Rows R - 5 to R - 2, where the box lives.
void clearBoxRows() {
  // The rows are blanked in the ordinary text attribute, not the one the box is drawn in, as they
  // return to the call's output.
  ScreenGrid& g = grid();
  std::string blank(kScreenCols, ' ');
  for (int r = g.rows() - 5; r <= g.rows() - 2; ++r) g.writeAt(r, blank, core::cfg().attr);
}

}  // namespace

// Works from the given fields alone. Each part keeps a fixed width whether on or off, so a change
// of state does not shift its neighbours.
std::string buildStatusLine(const StatusFields& f) {
  const char bar = char(kSingleBar);
  std::string s = userField(f);
  s += bar;
  s += f.console ? "Console" : " Modem ";
  s += bar;
  // A carrier just lost is tested first, so JL shows even while the carrier flag is still set.
  s += f.justLost ? "JL" : f.carrier ? "CD" : "NC";
  s += bar;
  char speed[24];
  // Rates of up to five digits fill ten columns, as in "  300 baud"; a longer one would push the
  // rest of the line right.
  std::snprintf(speed, sizeof speed, "%5d baud", int(f.rate));
  s += speed;
  s += bar;
  s += f.lineDown ? 'D' : 'E';
  s += bar;
  s += sym(f.bellOn, 0x0E);
  s += sym(f.altCase, 0x9D);
  s += sym(f.debug, 0xE8);
  s += sym(f.locked, 0x0F);
  s += bar;
  s += chatField(f);
  s += bar;
  s += f.printer ? "Prt" : shaded(3);
  s += bar;
  s += f.request ? "Req" : shaded(3);
  s += bar;
  s += f.aide ? 'A' : char(kShade);
  s += f.problem ? 'T' : char(kShade);
  // P, U, N and M describe the user's log record and need a login; A, T and S come from the call's
  // own variables.
  s += f.loggedIn && f.permanent ? 'P' : char(kShade);
  s += f.loggedIn && f.unlisted ? 'U' : char(kShade);
  s += f.loggedIn && f.netUser ? 'N' : char(kShade);
  s += f.sysop ? 'S' : char(kShade);
  s += f.loggedIn && f.noMail ? 'M' : char(kShade);
  s += shaded(2);
  if (s.size() < 79) s.resize(79, ' ');
  s += ' ';
  s.resize(kScreenCols);   // what does not fit is not shown
  return s;
}

void statusLine() {
  // The box has no timer of its own: this call redraws it or closes it when its time is up. The
  // flush at the end covers both box and line.
  if (keyHelpOpen()) drawKeyHelp();
  const core::ConfigRecord& cfg = core::cfg();
  const carrier::State& c = carrier::state();
  const output::State& o = output::state();
  const users::CallVars& v = users::callVars();
  StatusFields f;
  f.loggedIn = users::loggedIn();
  if (f.loggedIn) {
    const users::LogRecord& u = users::state().curUser;
    f.userName = u.name;
    f.permanent = u.permanent;
    f.unlisted = u.unlisted;
    f.netUser = u.netUser;
    f.noMail = u.noMail;
  } else {
    f.timeText = core::formatDate(kUserField, cfg.vDateStamp.c_str());
  }
  f.console = o.whichIO == IO_CONSOLE;
  // A requested exit shows as JL too.
  f.justLost = c.justLostCarrier || core::state().exitRequest;
  f.carrier = c.haveCarrier;
  f.rate = rateOf(modem::state().baudIndex);
  f.lineDown = modem::state().lineDown;
  f.bellOn = !cfg.bellsOff;
  f.altCase = o.altCaseMode;
  f.debug = core::state().debugMode;
  f.locked = console::state().keysLocked;
  f.chatAvailable = !cfg.chatOff;
  f.callerAsked = console::state().callerChatRequest;
  f.printer = o.printerOn;
  f.request = core::cmd::state().systemRequest;
  f.aide = v.userAide;
  f.problem = v.userProblem;
  f.sysop = v.userSysop;
  ScreenGrid& g = grid();
  g.writeAt(g.rows() - 1, buildStatusLine(f), cfg.wattr);
  consoleFlush();
}

std::array<std::string, 4> keyHelpRows(bool echoOn, bool onConsole, bool bellsOff, bool chatOff) {
  // The labels name what the key will do.
  const char* const keys1[5] = {"F1", "F2", "F3", "F4", "F5"};
  const char* const labels1[5] = {"Shutdown", "Startup", "Request", echoOn ? "Echo-Off" : "Echo-On",
                                  onConsole ? "Modem" : "Console"};
  const char* const keys2[5] = {"F6", "F7", "F8", "F9", "F10"};
  const char* const labels2[5] = {"Sysop Fn", bellsOff ? "Bells-On" : "Bells-Off", "ChatMode",
                                  chatOff ? "Chat-On" : "Chat-Off", "Help"};
  return {border(kTopLeft, kTopJoint, kTopRight), cellRow(keys1, labels1), cellRow(keys2, labels2),
          border(kBottomLeft, kBottomJoint, kBottomRight)};
}

// No separate flag is kept: the bottom of the scroll region is the state. On 25 rows it is 19 with
// the box open and 23 after closing, so whatever moves it also changes this answer.
bool keyHelpOpen() { return grid().scrollBottom == grid().rows() - 6; }

void toggleKeyHelp() {
  ScreenGrid& g = grid();
  const int boxTop = g.rows() - 6;
  if (keyHelpOpen()) {
    // The region grows back to just above the status line. Text scrolled away at opening is not
    // restored.
    g.scrollBottom = g.rows() - 2;
    clearBoxRows();
    return;
  }
  // Output below the new region is moved up before the box takes its rows: with the cursor on row
  // 22 and boxTop 19, by 3 lines.
  if (g.curRow > boxTop) g.scrollUp(g.curRow - boxTop, core::cfg().attr);
  g.scrollBottom = boxTop;
  console::state().helpBoxOpened = clockSeconds();
  // Opening only blanks the rows; the box itself appears at the next drawKeyHelp.
  clearBoxRows();
}

void drawKeyHelp() {
  if (!keyHelpOpen()) return;
  // The age is checked only when the box is drawn, so it closes at the first draw past the limit.
  // The toggle can only close here, since the box is known to be open.
  if (clockSeconds() - console::state().helpBoxOpened > kHelpBoxSeconds) {
    toggleKeyHelp();
    return;
  }
  ScreenGrid& g = grid();
  // The rows are built anew at each draw, so the labels follow the switches while the box is open.
  auto rows = keyHelpRows(g.consoleEcho, output::state().whichIO == IO_CONSOLE,
                          core::cfg().bellsOff, core::cfg().chatOff);
  for (int i = 0; i < 4; ++i) g.writeAt(g.rows() - 5 + i, rows[size_t(i)], core::cfg().wattr);
}

}  // namespace terminal
