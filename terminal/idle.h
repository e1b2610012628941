// The idle routine: called on every activity and on every idle pass of the
// input wait, it keeps the console's status line current, drives the screen
// saver and, in memory-check mode, tests the heap.
//
// The screen, the status line, the clock and the login state belong to
// other modules; the routine reaches them through IdleHooks, which those
// modules (and tests) fill in. A hook left empty does nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace core {

enum IdleKind { IDLE_ACTIVITY = 0, IDLE_TICK = 1, IDLE_RESET = 2 };
enum SaverState { SAVER_OFF = 0, SAVER_ARMED = 1, SAVER_BLANK = 2 };

struct IdleHooks {
  std::function<void()> statusLine;
  std::function<void()> saveScreen;
  std::function<void()> restoreScreen;
  std::function<void()> initScreen;
  std::function<void()> clearScreen;           // in the current #ATTR
  std::function<void(int colour)> setBackground;
  std::function<void(bool visible)> showCursor;
  std::function<void(int row, int col)> gotoXY;
  std::function<void(std::string_view text, uint8_t attr)> writeText;  // plain, at the cursor
  std::function<int()> rows;                   // default 25
  std::function<int()> cols;                   // default 80
  std::function<uint32_t()> seconds;           // default: the monotonic clock
  std::function<time_t()> timeOfDay;           // default: the calendar time
  std::function<bool()> loggedIn;              // default: nobody
  std::function<bool()> heapOk;                // default: the allocator's own walk
};
IdleHooks& idleHooks();

namespace idle {
struct State {
  int saverState = SAVER_OFF;
  uint32_t lastActivity = 0;
  uint16_t activityCount = 0;
  uint8_t savedAttr = 0;
  int row = 0, col = 0;              // where the saver's text goes next
  int drawnRow = -1, drawnCol = -1;  // where it was drawn last
  int direction = 0;                 // 0 .. 7
  time_t lastSaverTime = 0;          // 0 until the first drawing
  uint32_t randomState = 1;
  bool memoryCheck = false;          // switch -m
  std::string lastCaller;            // set by the logout blurb display
};
State& state();
void resetState();

// The saver's pseudo-random generator: the next value 0 .. 32767, and
// "random below m" as r * m / 32768.
int nextRandom();
int randomBelow(int m);
void seedRandom(uint32_t seed);
}  // namespace idle

void idleEvent(int kind);

// The heap check of the memory-check mode (switch -m): the idle hook's
// verdict when one is installed, else the allocator's own consistency walk.
bool heapIntact();

}  // namespace core
