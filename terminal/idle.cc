// The idle routine and the screen saver.
#include "terminal/idle.h"

#include <malloc.h>

#include <algorithm>

#include "base/crash.h"
#include "base/datetime.h"
#include "base/system.h"
#include "base/clock.h"

namespace core {

namespace {

IdleHooks gHooks;
idle::State gIdle;

// The steps of the eight directions, as (row, column).
constexpr int kStep[8][2] = {{-1, -1}, {-1, 1}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {1, 1}, {1, 0}};
// Tries of a step before the saver gives up moving (a one-cell screen).
constexpr int kMaxStepTries = 1000;
// The attribute the blank screen is cleared in.
constexpr uint8_t kBlankAttr = 7;

template <typename F, typename... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

uint32_t nowSeconds() { return gHooks.seconds ? gHooks.seconds() : platform::seconds(); }

time_t nowCalendar() { return gHooks.timeOfDay ? gHooks.timeOfDay() : platform::timeOfDay(); }

bool heapOk() { return heapIntact(); }

}  // namespace

bool heapIntact() {
  if (gHooks.heapOk) return gHooks.heapOk();
  // There is no far heap to walk here. Consolidating the allocator's free
  // lists makes it check every chunk header it touches, and it ends the
  // program itself on a damaged one; that is as close as this platform comes.
  // A test or a debugging allocator can install a real verdict in the hook.
  malloc_trim(0);
  return true;
}

namespace {

void activity(uint32_t t) {
  auto& s = gIdle;
  if (s.saverState == SAVER_BLANK) {
    s.saverState = SAVER_ARMED;
    call(gHooks.restoreScreen);
    call(gHooks.setBackground, int(cfg().battr));
    cfg().attr = s.savedAttr;
    call(gHooks.initScreen);
    call(gHooks.showCursor, true);
  }
  ++s.activityCount;
  if (s.memoryCheck && s.activityCount % 100 == 0 && !heapOk())
    systemCrash("idle", __LINE__, "memory corrupted 2");
  call(gHooks.statusLine);
  s.lastActivity = t;
}

void blankScreen() {
  auto& s = gIdle;
  s.saverState = SAVER_BLANK;
  call(gHooks.saveScreen);
  idle::seedRandom(uint32_t(nowCalendar()));
  call(gHooks.showCursor, false);
  s.savedAttr = cfg().attr;
  cfg().attr = kBlankAttr;
  call(gHooks.initScreen);
  call(gHooks.clearScreen);
  call(gHooks.setBackground, 0);
}

void stepSaver(int maxRow, int maxCol) {
  auto& s = gIdle;
  for (int tries = 0; tries < kMaxStepTries; ++tries) {
    if (idle::randomBelow(10) == 9) s.direction = idle::randomBelow(8);
    s.row = std::clamp(s.row + kStep[s.direction][0], 0, maxRow);
    s.col = std::clamp(s.col + kStep[s.direction][1], 0, maxCol);
    if (s.row != s.drawnRow || s.col != s.drawnCol) return;
  }
}

void drawSaver() {
  auto& s = gIdle;
  time_t c = nowCalendar();
  if (c == s.lastSaverTime) return;
  std::string line1 = formatDate(30, cfg().vDateStamp.c_str(), c);
  std::string line2 = s.lastCaller.empty() ? std::string() : "Last caller: " + s.lastCaller;
  int rows = gHooks.rows ? gHooks.rows() : 25;
  int cols = gHooks.cols ? gHooks.cols() : 80;
  // A text as wide as the screen leaves no room to move: it stays at 0.
  int maxCol = std::max(0, cols - int(std::max(line1.size(), line2.size())) - 1);
  int maxRow = std::max(0, rows - 2);
  if (s.lastSaverTime == 0) {
    s.row = idle::randomBelow(maxRow);
    s.col = idle::randomBelow(maxCol);
    s.direction = idle::randomBelow(8);
  }
  s.lastSaverTime = c;
  stepSaver(maxRow, maxCol);
  s.drawnRow = s.row;
  s.drawnCol = s.col;
  uint8_t saved = cfg().attr;
  cfg().attr = kBlankAttr;
  call(gHooks.clearScreen);
  cfg().attr = saved;
  call(gHooks.gotoXY, s.row, s.col);
  uint8_t attr = uint8_t(4 + idle::randomBelow(7));
  call(gHooks.writeText, std::string_view(line1), attr);
  if (!line2.empty()) {
    call(gHooks.gotoXY, s.row + 1, s.col);
    call(gHooks.writeText, std::string_view(line2), attr);
  }
}

}  // namespace

IdleHooks& idleHooks() { return gHooks; }

namespace idle {
State& state() { return gIdle; }
void resetState() { gIdle = State{}; }

void seedRandom(uint32_t seed) { gIdle.randomState = seed; }

int nextRandom() {
  // The classic 15-bit linear congruential generator of C libraries.
  gIdle.randomState = gIdle.randomState * 1103515245u + 12345u;
  return int((gIdle.randomState >> 16) & 0x7FFF);
}

int randomBelow(int m) { return int(int64_t(nextRandom()) * m / 32768); }
}  // namespace idle

void idleEvent(int kind) {
  auto& s = gIdle;
  uint32_t t = nowSeconds();
  // A negative #SCREENSAVE would blank at once; it is taken as off.
  if (cfg().screenSave <= 0) {
    call(gHooks.statusLine);
    return;
  }
  switch (kind) {
    case IDLE_ACTIVITY:
      activity(t);
      break;
    case IDLE_TICK:
      if (s.saverState == SAVER_OFF) {
        s.saverState = SAVER_ARMED;
        s.lastActivity = t;
      } else if (s.saverState == SAVER_ARMED) {
        bool someone = gHooks.loggedIn && gHooks.loggedIn();
        if (!someone && t - s.lastActivity >= uint32_t(cfg().screenSave))
          blankScreen();
        else
          call(gHooks.statusLine);
      } else {
        drawSaver();
      }
      break;
    case IDLE_RESET:
      if (s.saverState == SAVER_BLANK) activity(t);
      s.saverState = SAVER_OFF;
      break;
    default:
      break;
  }
}

}  // namespace core
