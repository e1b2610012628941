// Time accounting by group: the GRPDATA.VEL reader, the rules of the current
// caller, and the charges of the call (see accounting.h).
#include "login/accounting.h"

#include <cstdio>
#include <cstdlib>

#include "base/config_reader.h"
#include "base/datetime.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/help_files.h"
#include "base/clock.h"
#include "rooms/halls.h"
#include "terminal/carrier.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "login/login.h"
#include "users/state.h"

namespace core {

namespace account {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace account

namespace {

using terminal::newLine;
using terminal::userPrintf;

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

account::State& st() { return account::state(); }
users::LogRecord& curUser() { return users::state().curUser; }

bool atConsole() {
  return terminal::carrier::state().onConsole ||
         terminal::output::state().whichIO == terminal::IO_CONSOLE;
}

// A caller on the modem line, whose time counts.
bool chargeableCaller() { return terminal::carrier::state().haveCarrier && !atConsole(); }

bool accountingApplies() { return cfg().accounting && !curUser().noAccounting; }

const char* creditName() { return cfg().creditName.c_str(); }

// Today and this hour are among the calling days and hours of the rules.
bool timeAllowed(const GroupAccount& a) {
  int day = dayOfWeek(), hour = hourOfDay();
  return a.days[size_t(day)] != 0 && a.hours[size_t(hour)] != 0;
}

bool specialHour() { return st().curAccount.special[size_t(hourOfDay())] != 0; }

void warnLine(const char* fmt, const char* fileName, const char* what) {
  consolePrintf(fmt, fileName, what);
  consoleText("\n");
}

// #HOURS and #SPECIAL: the list replaces the hours; "Any" sets them all.
void readHours(std::array<uint8_t, 24>& hours, int argc, char** args, const char* fileName,
               const char* warning) {
  hours.fill(0);
  for (int i = 1; i < argc; ++i) {
    if (sameWord(args[i], "Any")) {
      hours.fill(1);
      continue;
    }
    long hour = decimalValue(args[i]);
    if (hour >= 0 && hour <= 23) {
      hours[size_t(hour)] = 1;
    } else {
      consolePrintf(warning, fileName, int(hour));
      consoleText("\n");
    }
  }
}

void readDays(std::array<uint8_t, 7>& days, int argc, char** args, const char* fileName) {
  days.fill(0);
  for (int i = 1; i < argc; ++i) {
    if (sameWord(args[i], "Any")) {
      days.fill(1);
      continue;
    }
    bool known = false;
    for (size_t d = 0; d < 7; ++d)
      if (sameWord(args[i], kDayNames[d])) {
        days[d] = 1;
        known = true;
      }
    if (!known) warnLine("%s - Warning: Unknown day %s ", fileName, args[i]);
  }
}

// A real number argument as "%f" reads it; without one (or without a
// number) the value stays.
void readReal(float& value, int argc, char** args) {
  if (argc < 2) return;
  float v = 0;
  if (std::sscanf(args[1], "%f", &v) == 1) value = v;
}

std::FILE* openGroupData() {
  changeDir(cfg().homePath);
  return std::fopen(kGroupDataFile, "r");
}

}  // namespace

const char* exactPlural(float amount) { return amount == 1.0f ? "" : "s"; }
const char* truncPlural(float amount) { return long(amount) == 1 ? "" : "s"; }

// --- the reader ----------------------------------------------------------------

void parseGroupData(std::FILE* f, const char* fileName) {
  for (GroupAccount& a : st().accountTab) a = GroupAccount{};
  GroupAccount* cur = nullptr;
  char line[kVelLineBytes + 1];
  char* args[kMaxArgs];
  while (int argc = readVelKeywordLine(f, line, args)) {
    const char* key = args[0];
    if (sameWord(key, "#GROUP")) {
      const char* name = argc > 1 ? args[1] : "";
      int g = halls::findGroup(name);
      if (g < 0 || g >= kAccountGroups) {
        warnLine("%s - Warning: Unknown group %s", fileName, name);
        cur = nullptr;
      } else {
        cur = &st().accountTab[size_t(g)];
        cur->defined = true;
      }
      continue;
    }
    // Until a known #GROUP there is nothing to apply the rules to.
    if (cur == nullptr) continue;
    if (sameWord(key, "#DAYS")) readDays(cur->days, argc, args, fileName);
    else if (sameWord(key, "#HOURS"))
      readHours(cur->hours, argc, args, fileName, "%s - Warning: Invalid hour %d ");
    else if (sameWord(key, "#SPECIAL"))
      readHours(cur->special, argc, args, fileName, "%s - Warning: Invalid special hour %d ");
    else if (sameWord(key, "#DAY_INC")) readReal(cur->dayInc, argc, args);
    else if (sameWord(key, "#PRIORITY")) readReal(cur->priority, argc, args);
    else if (sameWord(key, "#MAX_BAL")) readReal(cur->maxBal, argc, args);
    else if (sameWord(key, "#DL_MULT")) readReal(cur->dlMult, argc, args);
    else if (sameWord(key, "#UL_MULT")) readReal(cur->ulMult, argc, args);
  }
}

void readGroupData() {
  std::FILE* f = openGroupData();
  if (f == nullptr) {
    consolePrintf("Can't find %s!\n", kGroupDataFile);
    std::exit(1);
  }
  parseGroupData(f, kGroupDataFile);
  std::fclose(f);
}

// Ending the board because the sysop moved the file aside while a caller is
// on line would lose the call's record; the rules in force stay instead.
bool rereadGroupData() {
  std::FILE* f = openGroupData();
  if (f == nullptr) {
    consolePrintf("Can't find %s!\n", kGroupDataFile);
    return false;
  }
  parseGroupData(f, kGroupDataFile);
  std::fclose(f);
  return true;
}

// --- login and logout ------------------------------------------------------------

void combineGroups() {
  GroupAccount& c = st().curAccount;
  c = GroupAccount{};
  c.days.fill(0);
  c.hours.fill(0);
  c.special.fill(0);
  const auto& tab = st().accountTab;
  halls::GroupGens gens(curUser().groupGen);
  int best = 0;
  float bestPriority = 0.0f;
  bool first = true;
  for (int g = 0; g < kAccountGroups; ++g) {
    const GroupAccount& a = tab[size_t(g)];
    if (!a.defined || !halls::inGroup(g, gens)) continue;
    c.defined = true;
    if (a.priority >= bestPriority) {
      best = g;
      if (a.priority > bestPriority) {
        bestPriority = a.priority;
        first = true;
      }
    }
    const GroupAccount& b = tab[size_t(best)];
    if (b.dlMult > c.dlMult || first) c.dlMult = b.dlMult;
    if (b.ulMult > c.ulMult || first) c.ulMult = b.ulMult;
    if (a.dayInc > c.dayInc || first) c.dayInc = a.dayInc;
    if (a.maxBal > c.maxBal || first) {
      c.maxBal = a.maxBal;
      first = false;
    }
  }
  const GroupAccount& b = tab[size_t(best)];
  for (size_t d = 0; d < 7; ++d)
    if (b.days[d]) c.days[d] = 1;
  for (size_t h = 0; h < 24; ++h) {
    if (b.hours[h]) c.hours[h] = 1;
    if (b.special[h]) c.special[h] = 1;
  }
}

// The cap limits what the increment adds: a balance that is already above
// it (the sysop's gift, an upload's credit, #NEWBAL) is not cut down to it,
// and without any rules (maxBal 0) no balance is wiped at login.
void dailyIncrement() {
  users::LogRecord& u = curUser();
  const time_t now = platform::timeOfDay();
  double days = double(now - time_t(u.lastCall)) / 86400.0;
  if (days < 0) {
    userPrintf("[Date correction made.]");
    newLine();
    days = 1;
    u.lastCall = int32_t(now);
  }
  const GroupAccount& c = st().curAccount;
  float raised = float(double(u.balance) + double(c.dayInc) * days);
  if (raised > c.maxBal && raised > u.balance) raised = u.balance > c.maxBal ? u.balance : c.maxBal;
  u.balance = raised;
  users::session::state().startBalance = u.balance;
  st().lastCharge = now;
}

bool loginAllowed() {
  st().freeTime = specialHour();
  if (!terminal::carrier::state().haveCarrier || atConsole()) return true;
  if (timeAllowed(st().curAccount) && curUser().balance > 0) return true;
  files::showBlurb("nologin", files::BLURB_NOLOGIN, false, files::KIND_BLURB);
  users::session::state().loggedIn = false;
  users::terminate(true, 0);
  return false;
}

bool accountingLogin() {
  combineGroups();
  dailyIncrement();
  return loginAllowed();
}

void newUserBalance() {
  users::LogRecord& u = curUser();
  const time_t now = platform::timeOfDay();
  u.balance = cfg().newBal;
  st().lastCharge = now;
  u.lastCall = int32_t(now);
}

void guestAccounting() {
  const time_t now = platform::timeOfDay();
  curUser().balance = cfg().unloggedBalance;
  terminal::modemout::state().charsSent = 0;
  terminal::carrier::state().charsReceived = 0;
  st().lastCharge = now;
  curUser().lastCall = int32_t(now);
  // The guest is under group 0's rules; whether they are defined, and the
  // priority, mean nothing for him.
  GroupAccount& c = st().curAccount;
  const GroupAccount& g = st().accountTab[0];
  c.days = g.days;
  c.hours = g.hours;
  c.special = g.special;
  c.dayInc = g.dayInc;
  c.maxBal = g.maxBal;
  c.dlMult = g.dlMult;
  c.ulMult = g.ulMult;
}

// --- the charges of the call -----------------------------------------------------

void chargeTime() {
  account::State& s = st();
  users::LogRecord& u = curUser();
  const bool special = specialHour();
  if (special && !s.freeTime) {
    s.freeTime = true;
    newLine();
    if (users::loggedIn()) {
      userPrintf("Free time is now beginning, you have no time limit.");
      newLine();
    }
  }
  if (s.freeTime && !special) {
    newLine();
    if (users::loggedIn())
      userPrintf("Free time is over. You have %.0f %s%s left today.", double(u.balance), creditName(),
                 exactPlural(u.balance));
    s.freeTime = false;
    s.lastCharge = platform::timeOfDay();
  }
  if (s.freeTime) return;

  const time_t now = platform::timeOfDay();
  time_t elapsed = now - s.lastCharge;
  if (elapsed < 0) elapsed = 0;
  s.lastCharge = now;
  // The sysop at the keyboard is never charged nor sent away.
  if (!chargeableCaller()) return;
  u.balance -= float(double(elapsed) / 60.0);
  if (u.balance < 5.0f) {
    newLine();
    userPrintf(" Only %.0f %s%s left today!", double(u.balance), creditName(), truncPlural(u.balance));
    newLine();
  }
  if (!timeAllowed(s.curAccount) || u.balance <= 0) {
    files::showBlurb("goodbye", files::BLURB_GOODBYE, false, files::KIND_BLURB);
    users::terminate(true, 1);
  }
}

bool chargeTransfer(time_t start, time_t end, bool upload) {
  account::State& s = st();
  if (!accountingApplies() || s.freeTime || atConsole()) return false;
  users::LogRecord& u = curUser();
  const double minutes = double(end - start) / 60.0;
  const double change = minutes * double(upload ? s.curAccount.ulMult : s.curAccount.dlMult);
  u.balance = float(double(u.balance) + change);
  // The minutes of the transfer are not charged as time on line, so what
  // the caller gains is the credit and the minutes he was not charged.
  const bool charged = change < 0;
  const float shown = float(charged ? -change : change + minutes);
  userPrintf(" Your transfer took %.2f %s. You have been %s %.2f %s%s.", minutes,
             minutes == 1.0 ? "minute" : "minutes", charged ? "charged" : "credited", double(shown),
             creditName(), exactPlural(shown));
  s.lastCharge = platform::timeOfDay();
  return true;
}

void showTimeLeft() {
  if (!accountingApplies()) return;
  newLine();
  if (st().freeTime) {
    userPrintf(" You have unlimited time.");
  } else {
    float b = curUser().balance;
    userPrintf(" You have %.0f %s%s left today.", double(b), creditName(), truncPlural(b));
  }
}

void adjustBalance(float delta) { curUser().balance += delta; }

void installAccountingHooks() {
  users::session::Hooks& login = users::session::hooks();
  login.accountingLogin = accountingLogin;
  login.accountingLogout = guestAccounting;
  login.newUserBalance = newUserBalance;
  login.unlimitedTime = [] { return st().freeTime; };
}

}  // namespace core
