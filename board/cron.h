// The event scheduler: which slot of the event table is due, the round
// through the slots (one event at a time, while the board is idle, when the
// sysop asks at the console, or all of them with -v), the four kinds of
// event, and the sysop's cron menu. The table itself, its file CRON.VEL and
// its saved form cron.tab are base/cron_table.h's.
//
// The network calls of NETWORK and LOCAL events go through cron::hooks(),
// which the board fills with the network's exchange (installNetworkCommands).
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "base/cron_table.h"

namespace core {

namespace cron {
struct Hooks {
  // Calls the node (local: the link is already up); true when the exchange
  // succeeded.
  std::function<bool(const std::string& node, bool local)> netCallout;
};
Hooks& hooks();
}  // namespace cron

// Whether the event may run at time t, in the given hour (0..23) and weekday
// (0 = Sunday).
bool eventDue(const CronEvent& e, time_t t, int hour, int weekday);
// The same for slot i of the table, now.
bool slotDue(int i);

// Runs the next due event of the round; true when one ran and the cursor has
// not come round to where it started.
bool runNextEvent();
// The -v mode: event after event until the round is complete.
void runAllEvents();
// Runs the event of slot i.
void runEvent(int i);
// Every NETWORK or LOCAL slot of the node counts as run now.
void markNodeDone(const std::string& node);

// The sysop's cron menu (one letter) and its listing.
void cronMenu();
void listEvents();

// Connects the command loop, the input wait, the sysop menu and the -v
// switch to the scheduler.
void installCronHooks();

}  // namespace core
