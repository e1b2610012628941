// The event scheduler and the cron menu (see cron.h).
#include "board/cron.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "board/command_loop.h"
#include "base/datetime.h"
#include "terminal/idle.h"
#include "base/misc.h"
#include "base/signals.h"
#include "base/system.h"
#include "base/text.h"
#include "base/clock.h"
#include "admin/admin_menus.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/run_program.h"
#include "users/call_vars.h"
#include "login/login.h"

namespace core {

using terminal::userPrintf;

namespace cron {
namespace {
// Until the board fills it, netCallout is empty; netEvent takes that as a failed call, so the
// event is only stamped as tried.
Hooks gHooks;
}  // namespace
Hooks& hooks() { return gHooks; }
}  // namespace cron

namespace {

// The markers of the listing; the PC's graphics characters (», «, ■) in
// the board's own character set, which the output layer translates.
constexpr char kCursorLeft = char(0xAF), kCursorRight = char(0xAE), kDueMark = char(0xFE);

// Checks against the size of the table, not lastSlot, so an index past the last loaded slot still
// passes; it is what keeps every indexing by a caller's number within bounds.
bool validSlot(int i) { return i >= 0 && i < kCronSlots; }

uint32_t now32() { return uint32_t(platform::timeOfDay()); }

// A finished event gets both stamps, so the redo and the retry interval both start again from now.
void markDone(CronEvent& e) { e.lastRun = e.lastTry = now32(); }

bool isNetEvent(uint8_t type) { return type == CRON_NETWORK || type == CRON_LOCAL; }

// With a user logged in, the event returns with its stamps untouched and stays due. Otherwise
// lastTry is stamped whatever the outcome, while lastRun moves only on success, so a failed call
// comes back after the retry interval rather than the longer wait of redo.
void netEvent(int i, bool local) {
  CronEvent& e = cronState().events[size_t(i)];
  if (users::loggedIn()) {
    userPrintf("Can not network with user logged in.\n ");
    return;
  }
  userPrintf(local ? "LOCAL: with \"%s\"" : "NETWORK: with \"%s\"", e.text.c_str());
  terminal::newLine();
  // The name is copied, and the slot looked up afresh after the callout, so that nothing below
  // depends on the reference e outliving the exchange.
  const std::string node = e.text;
  bool ok = cron::hooks().netCallout && cron::hooks().netCallout(node, local);
  if (ok) markNodeDone(node);
  cronState().events[size_t(i)].lastTry = now32();
}

// Both ways out after the directory change go back to homePath, since the data files are opened by
// names relative to it. A missing application directory leaves the slot unmarked and therefore
// still due; once the program has been started the slot counts as done, whatever the program's
// result.
void shellEvent(int i) {
  CronEvent& e = cronState().events[size_t(i)];
  userPrintf("SHELL: \"%s\"", e.text.c_str());
  terminal::newLine();
  if (changeDir(cfg().application) != 1) {
    userPrintf("  -- Can't find application directory.\n\n");
    changeDir(cfg().homePath);
    return;
  }
  terminal::runProgram(e.text);
  changeDir(cfg().homePath);
  markDone(cronState().events[size_t(i)]);
  terminal::initModem();
}

int askSlot() {
  const CronState& s = cronState();
  return int(terminal::askNumber("event", 0, s.lastSlot, s.cursor));
}

}  // namespace

// Redo and retry are in minutes, and a negative redo marks a zapped event. Seconds are divided
// down to whole minutes: with redo 60, a run 3599 seconds ago gives 59 and is too early, one 3600
// seconds ago gives 60 and passes. The hour and weekday must be allowed as well, even for an event
// whose stamps are 0.
bool eventDue(const CronEvent& e, time_t t, int hour, int weekday) {
  if (e.type == CRON_UNUSED || e.redo < 0) return false;
  if (hour < 0 || hour > 23 || weekday < 0 || weekday > 6) return false;
  if (!e.hours[size_t(hour)] || !e.days[size_t(weekday)]) return false;
  // A run time in the future (the clock was set back) counts as long ago
  // would not: the event waits until the clock has caught up.
  if ((int64_t(t) - int64_t(e.lastRun)) / 60 < e.redo) return false;
  // After a failed try lastRun is still old, so this test alone holds the event back. The sign of
  // retry is ignored.
  if ((int64_t(t) - int64_t(e.lastTry)) / 60 < std::abs(int(e.retry))) return false;
  return true;
}

// Hours and weekdays are matched in local time.
bool slotDue(int i) {
  if (!validSlot(i)) return false;
  time_t t = platform::timeOfDay();
  std::tm tm{};
  localtime_r(&t, &tm);
  return eventDue(cronState().events[size_t(i)], t, tm.tm_hour, tm.tm_wday);
}

// Runs the slot without asking whether it is due; runNextEvent has checked that with slotDue
// beforehand.
void runEvent(int i) {
  if (!validSlot(i)) return;
  CronEvent& e = cronState().events[size_t(i)];
  switch (e.type) {
    case CRON_NETWORK: netEvent(i, false); break;
    case CRON_LOCAL: netEvent(i, true); break;
    case CRON_SHELL_1: shellEvent(i); break;
    case CRON_EXIT:
      // One is added because 0 means that no exit is requested: the text "0" gives 1, "2" gives 3,
      // and a text without a leading number counts as 0.
      state().exitRequest = uint8_t(std::atoi(e.text.c_str()) + 1);
      break;
    default:
      userPrintf(" Unknown event type %d, slot %d\n ", int(e.type), i);
      break;
  }
}

// One successful exchange serves every slot that names the node, whichever of the two network
// types it has. Zapped slots are stamped too but stay zapped, as redo is left alone.
void markNodeDone(const std::string& node) {
  CronState& s = cronState();
  for (int i = 0; i <= s.lastSlot && i < kCronSlots; ++i) {
    CronEvent& e = s.events[size_t(i)];
    if (isNetEvent(e.type) && sameName(e.text, node)) markDone(e);
  }
}

bool runNextEvent() {
  CronState& s = cronState();
  if (s.lastSlot < 0) {
    if (state().debugMode) terminal::consolePrintf("(No event to do) ");
    terminal::initModem();
    return false;
  }
  // The table may have been read again with fewer slots since the cursor was last set.
  if (s.cursor < 0 || s.cursor > s.lastSlot) s.cursor = 0;
  const int start = s.cursor;
  bool ran = false;
  do {
    platform::syncClock();
    if (slotDue(s.cursor)) {
      idleEvent(IDLE_ACTIVITY);
      runEvent(s.cursor);
      idleEvent(IDLE_RESET);
      ran = true;
    }
    // The cursor moves on after a run as well, so the next call begins with the following slot and
    // an event that is due again at once can't starve the others.
    s.cursor = s.cursor >= s.lastSlot ? 0 : s.cursor + 1;
  } while (!ran && s.cursor != start);
  if (!ran || s.events[size_t(start)].type == CRON_EXIT) {
    if (state().debugMode) terminal::consolePrintf("(No event to do) ");
    terminal::initModem();
    return false;
  }
  terminal::newLine();
  // With slots 0 to 2 and a start at 0, running slot 2 wraps the cursor to 0 and gives false
  // although an event ran; running slot 1 leaves it at 2 and gives true.
  return s.cursor != start;
}

void runAllEvents() {
  terminal::output::State& out = terminal::output::state();
  uint8_t was = out.outputState;
  out.outputState = terminal::OUT_NOSTOP;
  // Taken before the first event moves the cursor; coming back to this slot completes the round.
  // The round also ends when runNextEvent finds nothing due.
  const int begin = cronState().cursor;
  // An EXIT event ends the round as well: its code is the program's. So
  // does SIGTERM: no further event is begun.
  while (runNextEvent() && cronState().cursor != begin && !applyShutdownRequest() &&
         !state().exitRequest) {
  }
  out.outputState = was;
}

void listEvents() {
  const CronState& s = cronState();
  terminal::colourPrintf('3', "   No.     Type                Text    Redo Retry Last");
  terminal::newLine();
  for (int i = 0; i <= s.lastSlot && i < kCronSlots; ++i) {
    const CronEvent& e = s.events[size_t(i)];
    if (e.type == CRON_UNUSED) continue;
    bool atCursor = i == s.cursor;
    bool due = slotDue(i);
    if (atCursor) terminal::setColour('2');
    // A zapped event shows this in place of its type; its redo is printed without the sign, so the
    // interval it will have when unzapped can still be read.
    const char* type = e.redo < 0 ? "Zapped" : cronTypeName(e.type);
    userPrintf(" %c%c%02d%10s, %20s, %4d, %4d ", atCursor ? kCursorLeft : ' ', due ? kDueMark : ' ', i,
               type ? type : "?", e.text.c_str(), std::abs(int(e.redo)), int(e.retry));
    // A lastTry of 0 means never tried, or reset or forced since; blanks then fill the place of
    // the date.
    if (e.lastTry != 0) {
      std::string when = formatDate(40, "%X %y%b%D", time_t(e.lastTry));
      userPrintf("%s", when.c_str());
    } else {
      userPrintf("%16s", "");
    }
    userPrintf("%c%c", atCursor ? kCursorRight : ' ', due ? kDueMark : ' ');
    terminal::setColour('0');
    terminal::newLine();
  }
}

void cronMenu() {
  int key = std::toupper(terminal::getChar());
  CronState& s = cronState();
  const bool none = s.lastSlot < 0;
  auto noEvents = [&] {
    if (none) userPrintf("\n No cron events\n");
    return none;
  };
  int slot;
  switch (key) {
    case 'A':
      userPrintf("\bAll Done\n ");
      if (noEvents()) break;
      terminal::newLine();
      userPrintf("Seting all events to done...");
      // Stamps unused and zapped slots as well, which doesn't make them run: eventDue turns them
      // away before it looks at the times.
      for (CronEvent& e : s.events) markDone(e);
      terminal::newLine();
      break;
    case 'D':
      userPrintf("\bDone event\n ");
      if (noEvents()) break;
      slot = askSlot();
      if (validSlot(slot)) markDone(s.events[size_t(slot)]);
      break;
    case 'E':
      userPrintf("\bEnter Cron file\n ");
      readCronFile();
      break;
    case 'F':
      userPrintf("\bForce Event\n ");
      if (noEvents()) break;
      slot = askSlot();
      if (!validSlot(slot)) break;
      if (s.events[size_t(slot)].redo < 0) {
        s.events[size_t(slot)].redo = int16_t(-s.events[size_t(slot)].redo);
        userPrintf(" Event %d Unzapped\n", slot);
      }
      // Zero stamps put the last run and try back in 1970, so both intervals have passed. The
      // event is not run here: it still waits for an allowed hour and weekday, and the cursor
      // makes it the first slot the next round looks at.
      s.events[size_t(slot)].lastRun = s.events[size_t(slot)].lastTry = 0;
      s.cursor = slot;
      userPrintf(" Event %d forced\n", slot);
      break;
    case 'L':
      userPrintf("\bList events");
      if (noEvents()) break;
      terminal::newLine();
      terminal::newLine();
      listEvents();
      break;
    case 'N':
      userPrintf("\bNext event");
      if (noEvents()) break;
      terminal::newLine();
      slot = askSlot();
      if (validSlot(slot)) s.cursor = slot;
      break;
    case 'R':
      userPrintf("\bReset event\n ");
      if (noEvents()) break;
      slot = askSlot();
      // Unlike Force, this neither unzaps the event nor moves the cursor.
      if (validSlot(slot)) s.events[size_t(slot)].lastRun = s.events[size_t(slot)].lastTry = 0;
      break;
    case 'Z': {
      userPrintf("\bZap/unzap event\n ");
      if (noEvents()) break;
      slot = askSlot();
      if (!validSlot(slot)) break;
      int16_t& redo = s.events[size_t(slot)].redo;
      // Zapping keeps the interval by turning its sign: 60 becomes -60 and back again. Zero has no
      // negative, so it becomes -1, and unzapping then gives 1.
      redo = redo == 0 ? int16_t(-1) : int16_t(-redo);
      userPrintf(" Event %d %s\n", slot, redo < 0 ? "Zapped" : "Unzapped");
      break;
    }
    case '?':
      terminal::newLine();
      terminal::newLine();
      terminal::markedPrintf(" <A>ll done\n");
      terminal::markedPrintf(" <D>one event\n");
      terminal::markedPrintf(" <E>nter Cron file\n");
      terminal::markedPrintf(" <F>orce event\n");
      terminal::markedPrintf(" <L>ist event\n");
      terminal::markedPrintf(" <N>ext event\n");
      terminal::markedPrintf(" <R>eset event\n");
      terminal::markedPrintf(" <Z>ap/unzap event\n");
      terminal::markedPrintf(" <?> -- this menu\n ");
      break;
    case 0:
      break;
    default:
      if (users::callVars().userExpert) userPrintf(" ?\n ");
      else userPrintf("\n '?' for menu.\n ");
      break;
  }
}

void installCronHooks() {
  // The command loop's hook drops the result, while the input wait below receives it.
  cmd::hooks().runNextEvent = [] { runNextEvent(); };
  terminal::input::hooks().runCronEvents = runNextEvent;
  rooms::menus::hooks().cronMenu = cronMenu;
}

}  // namespace core
