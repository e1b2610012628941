// Time accounting by group. With #ACCOUNTING on, every caller has a balance
// of units (#CREDIT_NAME; one unit is one minute on line) that falls while
// he is on line outside free time, grows by a daily increment at login, is
// charged or credited for file transfers, and may be used only on the days
// and hours his groups allow. The rules come per group from GRPDATA.VEL
// into accountTab; at login the rules of the groups the user belongs to are
// combined by priority into curAccount. Users marked noAccounting and
// anyone at the console are exempt.
//
// The balance itself is the user's record field (curUser.balance); the
// balance at the start of the call is the login module's startBalance.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace core {

constexpr const char* kGroupDataFile = "GRPDATA.VEL";
constexpr int kAccountGroups = 64;

struct GroupAccount {
  std::array<uint8_t, 7> days;     // Sunday first; 1 = calls allowed that weekday
  std::array<uint8_t, 24> hours;   // 1 = calls allowed in that hour
  std::array<uint8_t, 24> special; // 1 = that hour is free time
  float dayInc = 0;                // units added per day
  float priority = 0;              // decides whose rules win
  float maxBal = 0;                // the daily increment never raises the balance above this
  float dlMult = -1.0f;            // multiplier for download minutes
  float ulMult = 1.0f;             // multiplier for upload minutes
  bool defined = false;            // named by a #GROUP line

  GroupAccount() {
    days.fill(1);
    hours.fill(1);
    special.fill(0);
  }
};

namespace account {
struct State {
  std::array<GroupAccount, kAccountGroups> accountTab{};
  GroupAccount curAccount{};   // the rules in force for the current caller
  time_t lastCharge = 0;       // when the balance was last charged
  bool freeTime = false;       // the current hour is a special hour
};
State& state();
void resetState();
}  // namespace account

// Reads GRPDATA.VEL from #HOMEPATH into accountTab (every entry first back
// to its defaults). A missing file prints "Can't find GRPDATA.VEL!" and ends
// the program with exit code 1. Warnings go to the console.
void readGroupData();
// The sysop's re-read while the board runs: as readGroupData, except that a
// missing file is reported and the table in force is kept (false).
bool rereadGroupData();
// The reader itself, over an open file; fileName is named in the warnings.
void parseGroupData(std::FILE* f, const char* fileName);

// curAccount from the defined groups the current user belongs to.
void combineGroups();
// The days since the user's last call times the daily increment, added to
// his balance; a clock gone back counts as one day.
void dailyIncrement();
// Whether the call may go on: the day, the hour and the balance. A refusal
// shows "nologin" and hangs up.
bool loginAllowed();
// combineGroups, dailyIncrement and loginAllowed, as a login runs them.
bool accountingLogin();
void newUserBalance();
// A caller who is not logged in: #UNLOGGEDBALANCE and group 0's rules.
void guestAccounting();
// Before every main prompt: free time begun or ended, the minutes since the
// last charge, the low-balance warning, and the end of a call whose time is
// up. Only while the line has carrier and the caller is not at the console
// is anything charged, warned or ended.
void chargeTime();
// After a file transfer timed from start to end (calendar seconds): the
// minutes multiplied by the group's multiplier are added to the balance and
// reported. Nothing happens when accounting does not apply, in free time or
// at the console; false then.
bool chargeTransfer(time_t start, time_t end, bool upload);
// The balance line of the status display (nothing when accounting does not
// apply).
void showTimeLeft();
// The console's Page Up / Page Down: the current user's balance changed by
// delta (+10 or -10).
void adjustBalance(float delta);

// "" when the amount is exactly one, else "s".
const char* exactPlural(float amount);
// "" when the amount truncated to an integer is one, else "s".
const char* truncPlural(float amount);

// The login's accounting hooks.
void installAccountingHooks();

}  // namespace core
