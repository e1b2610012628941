// Incorporating what a node sent: each room file into its local room, the
// mail file into Mail (or on to another node, or back to its author), with
// the duplicate, group and expiry checks; then the summary table and the
// clean-up of #TEMPPATH.
//
// The duplicate test asks the index kept beside msgTab (messages/dup_index.h)
// for the stored messages with the same origin and source id, and reads only
// their headers; the table is never walked slot by slot here.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messaging/entry.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "base/name_hash.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "base/clock.h"
#include "rooms/room_record.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "login/login.h"
#include "users/user_log.h"

namespace network {

namespace {

using messages::MessageRecord;

MessageRecord& cur() { return messages::state().curMsg; }

int32_t now() {
  const messages::MsgSeams& s = messages::state().seams;
  return s.now ? s.now() : int32_t(platform::timeOfDay());
}

std::string tempDir() { return core::resolvePath(core::cfg().tempPath); }

// Sends undeliverable mail back to its author on the node it came from.
// The bounce keeps the incoming number: the node it goes to rejects a
// message whose number is not numeric.
void bounce(const MessageRecord& saved, const std::string& text) {
  MessageRecord& m = cur();
  const core::ConfigRecord& c = core::cfg();
  std::string number = saved.number;
  messages::clearMessage(m);
  m.number = number;
  m.attribute = 0;
  m.author = c.nodeName.substr(0, 30);
  m.to = saved.author;
  m.destNode = saved.origin;
  m.destRegion = saved.originRegion;
  m.roomName = saved.roomName;
  m.text = text;
  routeMail();
}

std::string format(const char* fmt, const std::string& a, const std::string& b) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

// A stored message with the same origin and source id whose author, origin
// and date equal the incoming ones (case ignored).
bool isDuplicate(const MessageRecord& in) {
  const uint16_t origin = messages::nameHash(in.origin);
  const int32_t source = messages::parseMsgNumber(in.sourceId);
  messages::State& st = messages::state();
  for (uint32_t n : messages::messagesFromSource(origin, source)) {
    int16_t slot = messages::msgIndex(n);
    if (slot < 0) continue;
    st.msgFile.seek(st.msgTab[size_t(slot)].location);
    if (!messages::readMsgHeader()) continue;
    const MessageRecord& m = st.curMsg;
    if (core::sameName(m.author, in.author) && core::sameName(m.origin, in.origin) &&
        core::sameName(m.date, in.date))
      return true;
  }
  return false;
}

// The local name of the message's group, through the node's #GROUP lines
// or the default group; false when the message is to be rejected.
bool mapGroup(MessageRecord& m) {
  if (m.group.empty()) return true;
  for (const GroupMap& g : state().netNode.groups) {
    if (!g.local.empty() && core::sameName(g.remote, m.group)) {
      m.group = g.local;
      return true;
    }
  }
  const auto& source = netmsg::state().defaultGroupSource;
  std::string dflt = source ? source() : std::string();
  if (dflt.empty()) return false;
  char note[128];
  std::snprintf(note, sizeof note, "Message #%s mapped from group '%s'.", m.number.c_str(), m.group.c_str());
  core::logLine(note, core::TRAP_NETWORK);
  core::aideMessage(" \n %s", note);
  state().netError = true;
  m.group = dflt.substr(0, 30);
  return true;
}

// Stores curMsg (room set) as a new message, with what storing mail and a
// released message bring along.
void store(int room, bool mail) {
  MessageRecord& m = cur();
  m.room = uint8_t(room);
  messages::appendMessage();
  messages::registerMessage();
  const uint32_t number = core::cfg().newestMsg;
  if (mail) messages::notelogmessage(m.to, rooms::MAILROOM);
  if (!m.restriction.empty() && (m.attribute & messages::ATTR_RELEASED))
    messages::copyMessage(number, uint8_t(room));
}

bool matchesIgnoringCase(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(uint8_t(name[i])) != std::tolower(uint8_t(prefix[i]))) return false;
  return true;
}

// The exchange's files in #TEMPPATH: room.<digit>..., roomin.* and mesg.tmp,
// in any case, as the transfer program may have spelt them, and the mark
// that said whose they were.
bool exchangeFile(const std::string& name) {
  if (matchesIgnoringCase(name, "roomin.")) return true;
  if (core::sameName(name, "mesg.tmp") || core::sameName(name, "netin.tmp")) return true;
  return matchesIgnoringCase(name, "room.") && name.size() > 5 && std::isdigit(uint8_t(name[5]));
}

void removeExchangeFiles() {
  std::string dir = tempDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d))
    if (exchangeFile(e->d_name)) doomed.push_back(dir + "/" + e->d_name);
  ::closedir(d);
  for (const std::string& p : doomed) std::remove(p.c_str());
}

void removeTempFile(const std::string& name) {
  std::string path = tempDir() + "/" + name;
  std::string found = core::dosFindName(path);
  std::remove((found.empty() ? path : found).c_str());
}

}  // namespace

int importFile(int room, const std::string& fileName, const std::string& localName,
               const std::string& remoteName) {
  const core::ConfigRecord& c = core::cfg();
  ImportCounts& n = netmsg::state().last;
  n = ImportCounts{};
  if (room < 0 || room >= core::MAXROOMS) return -1;
  core::changeDir(tempDir());
  std::string path = tempDir() + "/" + fileName;
  std::string found = core::dosFindName(path);
  std::FILE* f = std::fopen((found.empty() ? path : found).c_str(), "rb");
  if (f == nullptr) return -1;

  MessageRecord& m = cur();
  const int16_t expireDays = state().netNode.expire;
  while (readNetMessage(f)) {
    m.room = uint8_t(room);
    const MessageRecord saved = m;

    if (!std::isdigit(uint8_t(m.number.empty() ? 0 : m.number[0]))) {
      ++n.nonNumeric;
      continue;
    }
    if (core::sameName(m.origin, c.nodeName)) {   // our own message, come back
      ++n.duplicate;
      continue;
    }

    bool localMail = false;
    if (!m.destNode.empty()) {
      if (!core::sameName(m.destNode, c.nodeName)) {
        if (routeMail()) {
          ++n.passedOn;
          continue;
        }
        core::aideMessage(" \n Can not route mail from '%s' to '%s' via path '%s'.\n", saved.origin.c_str(),
                          saved.destNode.c_str(), saved.path.c_str());
        bounce(saved, format(" \n Can not route mail to '%s' via path '%s'.\n", saved.destNode, saved.path));
        ++n.bounced;
        continue;
      }
      // Mail sent again after a broken exchange is already here.
      bool dup = isDuplicate(saved);
      m = saved;
      if (dup) {
        ++n.duplicate;
        continue;
      }
      if (!m.to.empty() && users::findUser(m.to) < 0 && !core::sameName(m.to, "Sysop")) {
        bounce(saved, format(" \n No '%s' user found on %s.", saved.to, c.nodeName));
        ++n.bounced;
        continue;
      }
      localMail = true;
    }

    if (!localMail) {
      bool dup = isDuplicate(saved);
      m = saved;
      if (dup) {
        ++n.duplicate;
        continue;
      }
      if (!mapGroup(m)) {
        ++n.unmapped;
        continue;
      }
      int64_t limit = int64_t(now()) - int64_t(expireDays) * 86400;
      if (int64_t(messages::parseMsgNumber(saved.date)) < limit) {
        ++n.expired;
        continue;
      }
    }

    if (!remoteName.empty() && core::sameName(m.roomName, remoteName)) m.roomName = localName;
    const bool mail = !m.to.empty();
    store(mail ? rooms::MAILROOM : room, mail);
    ++n.stored;
  }
  std::fclose(f);
  if (n.nonNumeric > 0)
    core::aideMessage(" \n Rejected %d messages with non-numeric source ID numbers.\n", n.nonNumeric);
  return n.stored;
}

void incorporate(bool complete) {
  using terminal::userPrintf;
  State& st = state();
  netmsg::State& ns = netmsg::state();

  if (core::startupOptions().doorMode)
    core::state().exitRequest = 1;
  else
    terminal::hangUp();
  core::changeDir(tempDir());
  terminal::output::state().outputState = terminal::OUT_NOSTOP;

  const std::string rule(59, '\xCD');
  userPrintf(" Incorporating:");
  terminal::newLine();
  userPrintf("                           Room:  New: Expired: Duplicate:");
  terminal::newLine();
  userPrintf("%s", rule.c_str());
  terminal::newLine();

  unsigned rooms = 0, stored = 0, expired = 0, duplicate = 0;
  std::string local, remote;
  int k = 0;
  for (bool more = firstRoom(local, remote); more; more = nextRoom(local, remote), ++k) {
    char file[32];
    std::snprintf(file, sizeof file, "roomin.%d", k);
    int r = rooms::lookupRoom(local);
    if (!complete && !core::fileExists(tempDir() + "/" + file)) continue;
    if (r >= 0) {
      userPrintf(" %*.*s  ", 30, 30, local.c_str());
      int got = importFile(r, file, local, remote);
      if (got >= 0) {
        const ImportCounts& n = ns.last;
        userPrintf(" %3u    %3u    %3u", unsigned(n.stored), unsigned(n.expired), unsigned(n.duplicate));
        ++rooms;
        stored += unsigned(n.stored);
        expired += unsigned(n.expired);
        duplicate += unsigned(n.duplicate);
      } else {
        userPrintf(" Room not found on other system.");
        core::aideMessage(" \n Can not see room '%s' on remote.", remote.c_str());
        st.netError = true;
      }
    } else {
      userPrintf(" %*.*s   Room not found on local system.", 30, 30, local.c_str());
      core::aideMessage(" \n No '%s' room accessable local.", local.c_str());
      st.netError = true;
    }
    terminal::newLine();
    removeTempFile(file);
  }

  userPrintf("%s", rule.c_str());
  terminal::newLine();
  userPrintf("Totals:                      %2u    %2u     %2u     %2u", rooms, stored, expired, duplicate);
  terminal::newLine();
  terminal::newLine();

  userPrintf("Incorporating MAIL");
  terminal::newLine();
  int mail = importFile(rooms::MAILROOM, "mesg.tmp", "", "");
  if (mail >= 0) {
    stored += unsigned(mail);
    expired += unsigned(ns.last.expired);
    duplicate += unsigned(ns.last.duplicate);
  }
  userPrintf(" %d new message(s)", mail < 0 ? 0 : mail);
  terminal::newLine();

  removeExchangeFiles();
  ns.totalExpired = int(expired);
  ns.totalDuplicate = int(duplicate);
  users::session::state().msgsEntered = uint16_t(std::min<unsigned>(stored, 0xFFFF));

  if (st.netError) core::aideMessage(" \n \n While netting with '%s'\n", st.netNode.name.c_str());
  // Whatever was collected is posted now, also notes that raised no error
  // (rejected numbers): left pending they would join an unrelated note.
  if (core::aideMessagePending()) core::postAideMessage();
}

void installNetMessageHooks() {
  messages::entry::hooks().checkMailRoute = checkMailRoute;
  users::session::Hooks& h = users::session::hooks();
  h.netExpired = [] { return netmsg::state().totalExpired; };
  h.netDuplicate = [] { return netmsg::state().totalDuplicate; };
}

}  // namespace network
