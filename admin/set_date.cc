// The sysop's date and time command.
#include "admin/set_date.h"

#include <cerrno>
#include <cstring>

#include "base/datetime.h"
#include "base/clock.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace core {

namespace {

int setSystemClock(time_t when) {
  timespec ts{};
  ts.tv_sec = when;
  return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

ClockSetter gSetter = setSystemClock;

void showNow() {
  terminal::newLine();
  terminal::userPrintf(" Current date is now: %s", formatDate(40, "%x").c_str());
  terminal::newLine();
  terminal::userPrintf(" Current time is now: %s", formatDate(40, "%X").c_str());
  terminal::newLine();
}

}  // namespace

void setClockSetter(ClockSetter setter) { gSetter = setter ? std::move(setter) : setSystemClock; }

void setDateCommand() {
  showNow();
  if (terminal::askYesNo(" Enter a new date & time", 0) != 1) return;
  time_t now = platform::timeOfDay();
  tm t{};
  localtime_r(&now, &t);
  int year = t.tm_year + 1900;
  if (year < 1985 || year > kLastSettableYear) year = -1;  // no default to offer
  t.tm_year = terminal::askNumber("Year", 1985, kLastSettableYear, year) - 1900;
  t.tm_mon = terminal::askNumber("Month", 1, 12, t.tm_mon + 1) - 1;
  t.tm_mday = terminal::askNumber("Day", 1, 31, t.tm_mday);
  t.tm_hour = terminal::askNumber("Hour", 0, 23, t.tm_hour);
  t.tm_min = terminal::askNumber("Minute", 0, 59, t.tm_min);
  t.tm_sec = terminal::askNumber("Second", 0, 59, t.tm_sec);
  // A call that ended during the prompts leaves the clock alone.
  if (!terminal::callGoesOn()) return;
  t.tm_isdst = -1;
  time_t wanted = mktime(&t);
  int err = wanted == time_t(-1) ? EINVAL : gSetter(wanted);
  if (err != 0) {
    // The board does not pretend: without the right to set the clock the
    // machine keeps its time, and the sysop is told why.
    terminal::newLine();
    terminal::userPrintf(" The clock was not set: %s", std::strerror(err));
  } else {
    platform::syncClock();
  }
  terminal::newLine();
  showNow();
}

}  // namespace core
