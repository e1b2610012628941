// Mail delivery: processMail's recipient check and massMail's copies for a
// group. Node names are de-aliased here, at entry; the route a mail for
// another node takes is decided when it is saved, so a mail keeps the node it
// is meant for in Z and not the node it travels through.
#include "messaging/mail.h"

#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "messages/nodes.h"
#include "rooms/halls.h"
#include "base/text.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"
#include "users/user_log.h"

namespace messages {

namespace {

// Mail for another node with no account of its own here: accepted when the
// node (or the node its route goes through) is in NODES.VEL, or, with the
// caller's consent, through the default route.
bool reachableNode(const std::string& node) {
  std::string via = node;
  network::nodeRoute(via);
  if (network::readNode(via)) return true;
  const std::string& dflt = network::state().defaultRoute;
  if (!dflt.empty() && network::readNode(dflt)) {
    terminal::colourPrintf('3', "Don't know how to reach '%s', routing via '%s'.\n", node.c_str(),
                           dflt.c_str());
    return terminal::askYesNo("Confirm", 1) == 1;
  }
  terminal::colourPrintf('3', "\n Don't know how to reach '%s'.\n", node.c_str());
  return false;
}

}  // namespace

bool processMail(std::string& recipient, std::string& node, std::string& forward) {
  MessageRecord& m = state().curMsg;
  m.to = recipient;
  if (!node.empty()) network::nodeAlias(node);

  users::LogRecord rec;
  bool found = users::findUserRecord(node.empty() ? recipient : node, rec) >= 0;
  // A user who merely shares a node's name is not that node.
  if (found && !node.empty() && !rec.node) found = false;

  if (found && !rec.forwardTo.empty()) {
    m.forward.clear();
    forward.clear();
    terminal::userPrintf(" Message forwarded to ");
    users::LogRecord target;
    if (users::findUserRecord(rec.forwardTo, target) >= 0) {
      terminal::userPrintf("%s", target.name.c_str());
      forward = target.name;
      m.forward = forward;
    }
    terminal::newLine();
  } else if (found && rec.node && node.empty()) {
    terminal::userPrintf("\n Message forwarded to Sysop on %s\n", recipient.c_str());
    node = recipient;
    recipient = "Sysop";
    m.to = recipient;
  } else {
    m.forward.clear();
    forward.clear();
  }
  if (found) return true;

  const uint16_t h = nameHash(recipient);
  if (h == nameHash("Sysop") || h == nameHash("Aide")) return true;
  if (!node.empty()) return reachableNode(node);
  terminal::userPrintf("No '%s' known", recipient.c_str());
  return false;
}

bool massMail(int group) {
  if (!users::callVars().userSysop) {
    terminal::userPrintf("\n You must be a sysop to send group mail!\n");
    return false;
  }
  if (group < 0 || group >= halls::MAXGROUPS) return false;
  const halls::Group& grp = halls::state().groups[size_t(group)];
  const bool hidden = grp.flags & halls::groupFlag::kHidden;
  MessageRecord& m = state().curMsg;
  const std::string sender = users::state().curUser.name;

  bool stored = false;
  users::LogRecord rec;
  const int n = users::logTabSize();
  for (int i = 0; i < n; ++i) {
    const users::LogTabEntry e = users::state().logTab[size_t(i)];
    if (e.passwordHash == 0 || e.nameHash == 0) continue;
    users::getLog(rec, e.slot);
    if (!rec.inUse || rec.groupGen[size_t(group)] != grp.gen) continue;
    if (core::sameName(rec.name, sender)) continue;

    std::string name = rec.name, node, forward;
    if (!processMail(name, node, forward)) continue;
    if (hidden) {
      terminal::userPrintf("\n Mail sent to group %s", m.group.c_str());
    } else {
      terminal::userPrintf("\n Mail sent to %s", m.to.c_str());
      if (!node.empty()) terminal::userPrintf(" @ %s", node.c_str());
      if (!m.forward.empty()) terminal::userPrintf(" Forwarded to %s", m.forward.c_str());
    }
    terminal::newLine();
    m.destNode = node;
    saveMessage();
    stored = true;
  }
  m.destNode.clear();
  if (!stored) terminal::userPrintf("\n No users found in group %s\n", grp.name.c_str());
  return stored;
}

void installMailHooks() {
  entry::Hooks& h = entry::hooks();
  h.processMail = processMail;
  h.massMail = massMail;
}

}  // namespace messages
