// The header of the message shown, with the received mark it leaves on
// private mail, and the full visibility test on the loaded message.
#include <algorithm>
#include <ctime>

#include "base/datetime.h"
#include "base/system.h"
#include "base/text.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "messaging/reader.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/session.h"
#include "users/state.h"

namespace messages {

using terminal::userPrintf;

namespace {

bool isUser(const std::string& name) {
  return !name.empty() && users::loggedIn() && sameName(name, users::state().curUser.name);
}

bool memberOf(const std::string& group) {
  const users::LogRecord& u = users::state().curUser;
  for (int g = 0; g < halls::MAXGROUPS; ++g) {
    const halls::Group& grp = halls::state().groups[size_t(g)];
    if (sameName(grp.name, group) && halls::inGroup(g, halls::GroupGens(u.groupGen))) return true;
  }
  return false;
}

bool wildName(const std::string& name, const std::string& pattern) {
  return !name.empty() && core::wildMatch(name.c_str(), pattern.c_str());
}

}  // namespace

std::string restrictionTag(std::string_view restriction, bool released) {
  const char* kind = sameName(restriction, "Y") ? "problem user" : "moderated";
  return released ? std::string(" [viewable ") + kind + "]" : std::string(" [") + kind + "]";
}

void printHeader(uint32_t number, bool verbose, int slot) {
  const MessageRecord& m = state().curMsg;
  reader::State& r = reader::state();
  const core::ConfigRecord& c = core::cfg();
  const users::CallVars& v = users::callVars();
  terminal::output::State& o = terminal::output::state();
  bool staff = v.userAide || v.userSysop;

  // The marks of mail are the duplicate's own when it was read through one.
  int entrySlot = slot;
  if (r.copyReading) {
    int64_t s = slotOf(r.copyNumber, c.msgTabBase);
    entrySlot = s >= 0 && s < int64_t(state().msgTab.size()) ? int(s) : -1;
  }
  uint8_t entryFlags = entrySlot >= 0 && size_t(entrySlot) < state().msgTab.size()
                           ? state().msgTab[size_t(entrySlot)].flags
                           : 0;

  if (o.outputState == terminal::OUT_NEXT) o.outputState = terminal::OUT_NORMAL;
  std::string date;
  if (!m.date.empty())
    date = core::formatDate(79, (verbose ? c.vDateStamp : c.dateStamp).c_str(), time_t(parseMsgNumber(m.date)));
  // Private mail is for the caller's eyes: the console does not echo it.
  if (!m.to.empty() && !terminal::carrier::state().onConsole) o.echoMode = terminal::ECHO_CALLER;

  terminal::newLine();
  terminal::setColour('3');
  bool anonymous = rooms::roomTab()[size_t(rooms::state().curRoomNo)].flags & rooms::roomFlag::kAnonymous;
  if (anonymous && !(v.userSysop && verbose) && m.to.empty()) {
    userPrintf("    ****");
    if (!m.group.empty()) userPrintf(" (%s only)", m.group.c_str());
    if (staff && !m.restriction.empty())
      userPrintf("%s", restrictionTag(m.restriction, entryFlags & MT_RELEASED).c_str());
    terminal::newLine();
    terminal::setColour('0');
    return;
  }

  if (verbose) {
    userPrintf("    # %s of %lu", m.number.c_str(), (unsigned long)c.newestMsg);
    if (r.copyReading && v.userAide) userPrintf(" (Duplicate id # %lu)", (unsigned long)r.copyNumber);
    if (!m.sourceId.empty()) {
      terminal::newLine();
      userPrintf("    Source id #%s", m.sourceId.c_str());
    }
    if (!m.path.empty()) {
      terminal::newLine();
      userPrintf("    Path followed: %s", m.path.c_str());
    }
    if (!m.linkedFile.empty() && v.userSysop) {
      terminal::newLine();
      userPrintf("    Linked file is %s", m.linkedFile.c_str());
    }
    terminal::newLine();
  }

  userPrintf("    %s ", date.c_str());
  if (!m.author.empty()) {
    bool titles = c.surnamesAll || (c.surnames && m.origin.empty());
    userPrintf("From ");
    if (!m.title.empty() && titles) userPrintf("[%s] ", m.title.c_str());
    userPrintf("%s", m.author.c_str());
    if (!m.surname.empty() && titles) userPrintf(" [%s]", m.surname.c_str());
    terminal::setColour('0');
    terminal::setColour('3');
  }
  if (!m.origin.empty() && !sameName(m.origin, m.author) &&
      (!sameName(m.origin, c.nodeName) || !sameName(m.originRegion, c.nodeRegion)))
    userPrintf(" @ %s", m.origin.c_str());
  if (!m.originRegion.empty() && !sameName(m.originRegion, c.nodeRegion))
    userPrintf(", %s", m.originRegion.c_str());

  if (!m.to.empty()) {
    userPrintf(" To %s", m.to.c_str());
    if (!m.destNode.empty() && !sameName(m.destNode, c.nodeName)) userPrintf(" @ %s", m.destNode.c_str());
    if (!m.destRegion.empty() && !sameName(m.destRegion, c.nodeRegion))
      userPrintf(", %s", m.destRegion.c_str());
    if (!m.forward.empty()) userPrintf(" Forwarded to %s", m.forward.c_str());
    if (!m.replyTo.empty()) {
      if (verbose) userPrintf(" [reply to %s]", m.replyTo.c_str());
      else userPrintf(" [reply]");
    }
    if (entryFlags & MT_RECEIVED) userPrintf(" [received]");
    if (entryFlags & MT_REPLIED) userPrintf(" [reply sent]");
    // Shown to its recipient: the mark appears from the next reading on.
    uint8_t& attr = r.copyReading ? r.copyAttr : state().curMsg.attribute;
    if (!isUser(m.author) && !(attr & ATTR_RECEIVED)) {
      attr |= ATTR_RECEIVED;
      changeMessage(r.copyReading ? r.copyNumber : number, 0xFF, attr);
    }
  }

  const std::string& here = rooms::state().roomBuf.name;
  if (!sameName(m.roomName, here) && (!m.roomName.empty() || rooms::state().curRoomNo != rooms::MAILROOM))
    userPrintf(" In %s>", m.roomName.c_str());
  if (!m.group.empty()) userPrintf(" (%s only)", m.group.c_str());
  if (staff && !m.restriction.empty())
    userPrintf("%s", restrictionTag(m.restriction, entryFlags & MT_RELEASED).c_str());
  if (staff && !m.linkedFile.empty()) userPrintf(" [file-linked]");
  terminal::newLine();
  terminal::setColour('0');
}

bool maySeeMessage() {
  const MessageRecord& m = state().curMsg;
  const reader::State& r = reader::state();
  const users::CallVars& v = users::callVars();
  // readUser holds the pattern only once the loop has asked for it.
  if (!r.readUser.empty() && r.readUser != kReadUserMarker && !wildName(m.to, r.readUser) &&
      !wildName(m.author, r.readUser))
    return false;
  if (m.to.empty() && m.restriction.empty() && m.group.empty()) return true;
  bool restricted = !m.restriction.empty();
  if (!users::loggedIn()) return restricted && r.copyReading;
  if (isUser(m.author)) return !(restricted && r.copyReading);
  bool released = ((r.copyReading ? r.copyAttr : m.attribute) & ATTR_RELEASED) != 0;
  if (restricted && !r.copyReading && released) return false;
  if (restricted && !released) {
    if (sameName(m.restriction, "Y")) {
      if (!v.userAide) return false;
    } else if (sameName(m.restriction, "M")) {
      if (!v.userSysop && !(v.userAide && !core::cfg().moderate)) return false;
    }
  }
  if (!m.to.empty()) {
    return isUser(m.to) || isUser(m.forward) || (v.userSysop && sameName(m.to, "Sysop")) ||
           (v.userAide && sameName(m.to, "Aide"));
  }
  if (!m.group.empty()) {
    if (!r.readGroup.empty() && !sameName(r.readGroup, m.group)) return false;
    return memberOf(m.group);
  }
  return true;
}

}  // namespace messages
