// The system status display of the Read menu.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "login/accounting.h"
#include "base/datetime.h"
#include "board/status.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "base/clock.h"
#include "rooms/halls.h"
#include "admin/room_edit.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "board/console.h"
#include "terminal/line.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace core {

namespace {

using terminal::newLine;
using terminal::userPrintf;

// The two closing lines: the product's title and its distribution notice.
constexpr const char* kTitle = "Quorvel single-line bulletin board system";
constexpr const char* kNotice = "Distributed free of charge; copy it freely, but unchanged.";

// The operating system's version as major.minor (the kernel's release).
void systemVersion(int& major, int& minor) {
  // Both stay 0 when uname fails. sscanf stores only what it matches, so a release of "6.1.0-13"
  // gives 6 and 1.
  major = minor = 0;
  utsname u{};
  if (uname(&u) == 0) std::sscanf(u.release, "%d.%d", &major, &minor);
}

// Both results are 0 when sysinfo fails.
void systemMemory(unsigned& totalK, unsigned long& freeBytes) {
  totalK = 0;
  freeBytes = 0;
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return;
  // The counts are in units of mem_unit bytes, so the product is formed in 64 bits before the
  // division: 2097152 units of 4096 bytes give 8388608K.
  unsigned long long total = (unsigned long long)si.totalram * si.mem_unit / 1024;
  // A K count too large for unsigned is held at UINT_MAX instead of wrapping to a small figure.
  totalK = total > UINT_MAX ? UINT_MAX : unsigned(total);
  freeBytes = (unsigned long)si.freeram * si.mem_unit;
}

// The calendar time at which the seconds clock read `at`.
time_t calendarAt(uint32_t at) {
  // The age of the reading is taken off the present time: with the seconds clock at 500 and `at`
  // 440, the result is 60 seconds ago. The casts come first so that the subtraction is signed.
  return platform::timeOfDay() - (time_t(terminal::clockSeconds()) - time_t(at));
}

void hallLine() {
  const halls::State& h = halls::state();
  // A hall number outside the table falls back to hall 0, which keeps the index below in range.
  int no = h.curHallNo >= 0 && h.curHallNo < halls::MAXHALLS ? h.curHallNo : 0;
  const halls::Hall& hall = h.halls[size_t(no)];
  userPrintf(" Hallway %s", hall.name.c_str());
  // The owner is left out when the group number lies past the group table, as there is no name to
  // look up.
  if ((hall.flags & halls::hallFlag::kGroupOnly) && hall.group < halls::MAXGROUPS)
    userPrintf(", owned by group %s", h.groups[hall.group].name.c_str());
  newLine();
}

}  // namespace

// Walks at most `count` entries and never past the table's end. The moderated count is not filled
// here; statusDisplay sets it afterwards.
MessageCounts countMessages(const messages::MsgTabRing& tab, size_t count) {
  MessageCounts n;
  // Restricted messages of moderated rooms are counted by the table's own
  // mark (held ones only), not as problem users' messages.
  for (size_t i = 0; i < count && i < tab.size(); ++i) {
    uint8_t f = tab[i].flags;
    if ((f & messages::MT_RESTRICTED) && !(f & messages::MT_MODERATED)) ++n.problem;
    // An entry lands in exactly one of these three counts, and the group mark wins over the mail
    // mark. The problem count above overlaps them, so it must not be added to their sum.
    if (f & messages::MT_GROUP) ++n.groupOnly;
    else if (f & messages::MT_MAIL) ++n.privateMsgs;
    else ++n.publicMsgs;
  }
  return n;
}

long averageMessageLength(const ConfigRecord& c) {
  // Once message 1 is gone the whole message space is taken as full and shared among the numbers
  // left: 512K holding messages 101 to 612 is 512 messages of 1024 bytes.
  if (c.oldestMsg > 1) {
    int64_t inFile = int64_t(c.newestMsg) - int64_t(c.oldestMsg) + 1;
    // Counters that leave no message in the file give 0 rather than a division by zero.
    return inFile > 0 ? long(int64_t(c.messageK) * 1024 / inFile) : 0;
  }
  // Here newestMsg serves as the message count and writeLoc as the bytes written: 40 messages
  // ending at 30000 average 750.
  return c.newestMsg > 0 ? long(c.writeLoc / c.newestMsg) : 0;
}

// Each phrase brings its own leading space, so they join directly onto the caller's label; with no
// option set the result is empty.
std::string startupOptionsText(const StartupOptions& o) {
  std::string s;
  char buf[64];
  if (!o.autoLoginText.empty() || !o.autoLoginName.empty()) s += " Auto login enabled.";
  // The baud option has a flag of its own because 0 is a usable baud index; for the port and the
  // pacing below, 0 means not given.
  if (o.baudGiven) {
    std::snprintf(buf, sizeof buf, " Initial baud set to %lu.",
                  (unsigned long)terminal::rateOf(o.initialBaud));
    s += buf;
  }
  if (o.portOverride != 0) {
    std::snprintf(buf, sizeof buf, " Port set to %u.", unsigned(o.portOverride));
    s += buf;
  }
  if (o.outputPacing != 0) {
    std::snprintf(buf, sizeof buf, " I/O pacing delay set to %u.", unsigned(o.outputPacing));
    s += buf;
  }
  if (o.desqView) s += " DesqView/TopView mode enabled.";
  if (o.doorMode) s += " Running in door mode.";
  if (o.emsOverlays) s += " EMS memory enabled.";
  if (o.xmsOverlays) s += " Extended memory enabled.";
  if (o.memoryCheck) s += " Memory check mode enabled.";
  if (o.cronOnly) s += " Auto run of events.";
  return s;
}

void statusDisplay() {
  ConfigRecord& c = cfg();
  const users::CallVars& v = users::callVars();
  const bool sysop = v.userSysop;
  const bool aide = v.userAide;
  terminal::output::state().outputState = terminal::OUT_NORMAL;

  userPrintf("%s @ %s, %s ", kProgramName, c.nodeName.c_str(), c.nodeRegion.c_str());
  newLine();
  userPrintf(" Running Version %s Compiled on %s at %s", kVersion, kBuildDate, kBuildTime);
  newLine();
  if (sysop) {
    userPrintf(" Command line parameters:");
    userPrintf("%s", startupOptionsText(startupOptions()).c_str());
    newLine();
  }
  userPrintf(" %s", formatDate(79, c.vDateStamp.c_str()).c_str());
  newLine();
  userPrintf(" Up time: %s", formatDuration(state().startTime).c_str());
  if (terminal::carrierDetect()) {
    newLine();
    // connectTime is a reading of the seconds clock, so calendarAt turns it into a calendar time
    // before formatDuration gets it.
    userPrintf(" Connect time: %s",
               formatDuration(calendarAt(terminal::modem::state().connectTime)).c_str());
  }
  if (users::loggedIn()) {
    newLine();
    userPrintf(" Logon time: %s", formatDuration(users::session::state().loginTime).c_str());
  }
  newLine();
  userPrintf(" Maximum of %d log entries,", int(c.maxLogTab));
  userPrintf(" Call number %lu", (unsigned long)c.callCount);
  newLine();

  // Both ends count, hence the 1: messages 101 to 612 make 512.
  long inFile = long(int64_t(c.newestMsg) - int64_t(c.oldestMsg) + 1);
  userPrintf(" %ld messages, Last is %lu", inFile, (unsigned long)c.newestMsg);
  MessageCounts n = countMessages(messages::state().msgTab, messages::msgTabCount());
  // This figure comes from the message state, not from the table walk, and must be set after
  // countMessages has replaced the whole of n.
  n.moderated = long(messages::state().moderatedCount);
  newLine();
  userPrintf(" There are a total of ");
  // Messages older than the table's base have no entry to be counted by: oldest 90 and base 101
  // give 11 missing. The test keeps the difference above zero.
  if (c.msgTabBase > c.oldestMsg) userPrintf("%d messages missing, ", int(c.msgTabBase - c.oldestMsg));
  userPrintf("%d public messages, %d private messages, %d moderated messages, ", int(n.publicMsgs),
             int(n.privateMsgs), int(n.moderated));
  // The "and" belongs before the last item, which for an aide is the problem user count further
  // down.
  if (!aide) userPrintf("and ");
  userPrintf("%d group only messages", int(n.groupOnly));
  if (aide) userPrintf(", and %d problem user messages", int(n.problem));
  newLine();
  userPrintf(" %dK message space, ", int(c.messageK));
  userPrintf(" %ld bytes average message length", averageMessageLength(c));
  if (sysop) {
    newLine();
    int major = 0, minor = 0;
    systemVersion(major, minor);
    unsigned totalK = 0;
    unsigned long freeBytes = 0;
    systemMemory(totalK, freeBytes);
    userPrintf(" DOS version %d.%d,", major, minor);
    userPrintf(" %uK system memory,", totalK);
    if (freeBytes < kLowMemory) terminal::setColour('3');
    userPrintf(" %lu ", freeBytes);
    // Colour 0 is set whether or not the low memory colour was, so only the figure stands out.
    terminal::setColour('0');
    userPrintf("bytes free system memory.");
  }
  newLine();
  hallLine();
  userPrintf("%s", rooms::roomInfoText().c_str());
  newLine();
  userPrintf(" %lu characters transmitted, %lu characters received",
             (unsigned long)terminal::modemout::state().charsSent,
             (unsigned long)terminal::carrier::state().charsReceived);
  newLine();
  if (c.accounting && !users::state().curUser.noAccounting) {
    showTimeLeft();
    newLine();
  }
  userPrintf(" %s", kTitle);
  newLine();
  userPrintf(" %s", kNotice);
  newLine();
}

}  // namespace core
