// Message entry: the addressing dialogue of enterMessage, the banner and
// header of enterText, saveMessage with its sentence-case rule and the
// moderation marks, the new-mail flag, and the ways in that the login uses.
#include "messaging/entry.h"
#include "messaging/maintenance.h"

#include "base/datetime.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/help_files.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/session.h"
#include "users/state.h"
#include "users/user_log.h"

namespace messages {

namespace entry {
namespace {
State gState;
Hooks gHooks;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
Hooks& hooks() { return gHooks; }
}  // namespace entry

namespace {

constexpr size_t kNameLen = 30;      // user, node and group names
constexpr int kRecipientLen = 62;    // "name @ node": 61 characters
constexpr int kFileLen = 65;         // a linked file: 64 characters

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// Delivery on this board alone, until mail resolution knows the network and
// forwarding: "Sysop" and the users of this board, by name.
bool localProcessMail(std::string& recipient, std::string& node, std::string& forward) {
  MessageRecord& m = state().curMsg;
  m.to = recipient;
  m.forward.clear();
  forward.clear();
  if (!node.empty() && rooms::sameName(node, core::cfg().nodeName)) node.clear();
  if (!node.empty()) {
    terminal::colourPrintf('3', "\n Don't know how to reach '%s'.\n", node.c_str());
    return false;
  }
  if (nameHash(recipient) == nameHash("Sysop")) return true;
  if (users::findUser(recipient) >= 0) return true;
  terminal::userPrintf("No '%s' known", recipient.c_str());
  return false;
}

bool processMail(std::string& recipient, std::string& node, std::string& forward) {
  if (entry::hooks().processMail) return entry::hooks().processMail(recipient, node, forward);
  return localProcessMail(recipient, node, forward);
}

void noteMail(const std::string& name) {
  if (entry::hooks().noteMail) entry::hooks().noteMail(name);
  else notelogmessage(name);
}

// The group the user names for a group-only message or group mail, or -1
// when there is none he may use.
int askGroup() {
  std::string name = terminal::askString("group", int(kNameLen) + 1, false, true, "", false);
  const users::LogRecord& u = users::state().curUser;
  halls::GroupGens gens(u.groupGen);
  const bool aide = users::callVars().userAide;
  int g = halls::findGroup(name);
  if (g >= 0 && !halls::inGroup(g, gens) && !aide) g = -1;
  if (g < 0 && !name.empty()) g = halls::findGroupPartial(name, gens, aide);
  if (g < 0) terminal::userPrintf("\n No such group.");
  return g;
}

void clearAddress(MessageRecord& m) {
  m.to.clear();
  m.linkedFile.clear();
  m.group.clear();
  m.forward.clear();
}

}  // namespace

void showEntryHelp(const char* name) {
  if (entry::hooks().helpFile) {
    entry::hooks().helpFile(name);
    return;
  }
  files::showHelp(name);
}

void clearEntryModes() {
  entry::State& e = entry::state();
  e.mailMode = e.groupMode = e.fileMode = e.oldMode = false;
}

bool mostlyCapitals(std::string_view text) {
  long up = 0, low = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == terminal::kCtrlA) {
      ++i;   // a colour code is not a letter of the text
      continue;
    }
    if (text[i] >= 'A' && text[i] <= 'Z') ++up;
    else if (text[i] >= 'a' && text[i] <= 'z') ++low;
  }
  return up > 0 && up * 100 / (up + low) >= 90;
}

void sentenceCase(std::string& text) {
  bool capital = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    if (c == terminal::kCtrlA) {
      ++i;   // lower and upper case codes are different colours
      continue;
    }
    if (isLetter(c)) {
      c = capital ? upper(c) : lower(c);
      capital = false;
    } else if (c == '.' || c == '?' || c == '!') {
      capital = true;
    }
  }
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == 'i' && text[i - 1] == ' ' && (i + 1 == text.size() || !isLetter(text[i + 1])))
      text[i] = 'I';
  }
}

void printEntryHeader() {
  terminal::output::State& o = terminal::output::state();
  const MessageRecord& m = state().curMsg;
  uint8_t saved = o.outputState;
  o.outputState = terminal::OUT_NOSTOP;
  terminal::setColour('3');
  std::string stamp = core::formatDate(64, core::cfg().dateStamp.c_str());
  terminal::userPrintf("    %s", stamp.c_str());
  if (users::loggedIn()) {
    if (!m.title.empty()) terminal::userPrintf(" From [%s] %s", m.title.c_str(), m.author.c_str());
    else terminal::userPrintf(" From %s", m.author.c_str());
    if (!m.surname.empty()) terminal::userPrintf(" [%s]", m.surname.c_str());
  }
  if (!m.to.empty()) terminal::userPrintf(" To %s", m.to.c_str());
  if (!m.destNode.empty()) terminal::userPrintf(" @ %s", m.destNode.c_str());
  if (!m.destRegion.empty()) terminal::userPrintf(", %s", m.destRegion.c_str());
  if (!m.destInfo.empty()) terminal::userPrintf(", %s", m.destInfo.c_str());
  if (!m.forward.empty()) terminal::userPrintf(" Forwarded to %s", m.forward.c_str());
  if (!m.group.empty()) terminal::userPrintf(" (%s Only)", m.group.c_str());
  terminal::setColour('0');
  o.outputState = saved;
}

bool enterText() {
  terminal::output::State& o = terminal::output::state();
  if (!users::callVars().userExpert) {
    showEntryHelp("entry");
    terminal::newLine();
    terminal::userPrintf(" You may enter up to %d characters.", maxText());
    terminal::userPrintf("\n Please enter message.  Use an empty line to end.");
  }
  o.outputState = terminal::OUT_NOSTOP;
  terminal::newLine();
  printEntryHeader();
  terminal::newLine();
  o.outputState = terminal::OUT_NORMAL;
  return lineEditor(state().curMsg.text, size_t(maxText() - 1), entry::state().oldMode);
}

bool enterMessage() {
  entry::State& e = entry::state();
  MessageRecord& m = state().curMsg;
  const users::CallVars& v = users::callVars();
  const bool logged = users::loggedIn();
  bool stored = false;

  if (e.oldMode && e.haveAborted) m = e.abortedMsg;

  [&] {
    int group = -1;
    std::string groupName;
    if (e.groupMode) {
      group = askGroup();
      if (group < 0) return;
      groupName = halls::state().groups[size_t(group)].name;
    }

    std::string recipient, node, forward, replyRef;
    if (e.replying) {
      recipient = m.author;
      node = m.origin;
      replyRef = m.sourceId.empty() ? m.number : m.sourceId;
    }
    if (!e.oldMode) {
      clearMessage(m);
      m.text.clear();
    }

    if (e.mailMode) {
      if (e.replying) {
        // the author of the message answered
      } else if (!logged) {
        terminal::newLine();
        terminal::userPrintf(" Private mail to 'Sysop'");
        recipient = "Sysop";
      } else if (!e.groupMode) {
        std::string typed = terminal::askString("recipient", kRecipientLen, false, true, "", false);
        if (typed.empty()) return;
        size_t at = typed.find('@');
        if (at != std::string::npos) {
          node = trim(std::string_view(typed).substr(at + 1));
          typed.resize(at);
        }
        recipient = trim(typed);
        if (node.size() > kNameLen) {
          terminal::userPrintf("\n No node %s.\n", node.c_str());
          return;
        }
        if (recipient.size() > kNameLen) {
          terminal::userPrintf("\n User's name is too long!\n");
          return;
        }
      }
      if (e.groupMode) {
        if (terminal::askYesNo("Send mail to everyone in group", 1) != 1) return;
        recipient = groupName;
      } else if (!processMail(recipient, node, forward)) {
        return;
      }
    }

    std::string file;
    if (e.fileMode) {
      file = terminal::askString("file", kFileLen, false, true, "", false);
      if (file.empty()) return;
    }

    if (e.groupMode) m.group = groupName;
    if (!node.empty()) m.destNode = node;
    if (!e.mailMode) {
      const rooms::RoomRecord& room = rooms::state().roomBuf;
      bool shared = room.flags & rooms::roomFlag::kShared;
      if ((room.flags & rooms::roomFlag::kModerated) || (shared && !users::state().curUser.netUser))
        m.restriction = "M";
      if (v.userProblem) m.restriction = "Y";
    }
    if (e.replying) m.replyTo = replyRef;
    m.to = recipient;
    m.forward = forward;
    m.linkedFile = file;

    if (e.oldMode) {
      if (!e.haveAborted) {
        terminal::userPrintf("\n No aborted message\n ");
        return;
      }
      if (terminal::askYesNo("Use aborted message", 1) != 1) m.text.clear();
    }
    e.haveAborted = false;

    if (logged) {
      const users::LogRecord& u = users::state().curUser;
      m.author = u.name;
      m.title = u.title;
      m.surname = u.surname;
    }
    m.room = uint8_t(rooms::state().curRoomNo);
    m.attribute = 0;

    if (!enterText()) return;
    if (e.groupMode && e.mailMode) {
      stored = entry::hooks().massMail && entry::hooks().massMail(group);
    } else {
      saveMessage();
      stored = true;
    }
  }();

  clearAddress(m);
  return stored;
}

bool replyToMessage() {
  entry::State& e = entry::state();
  bool mail = e.mailMode;
  e.mailMode = e.replying = true;
  bool stored = enterMessage();
  e.replying = false;
  e.mailMode = mail;
  return stored;
}

void saveMessage() {
  entry::State& e = entry::state();
  MessageRecord& m = state().curMsg;
  core::ConfigRecord& c = core::cfg();
  if (!e.fileMode) {
    if (mostlyCapitals(m.text)) sentenceCase(m.text);
    m.number = std::to_string(c.newestMsg + 1);
    if (!m.destNode.empty() && entry::hooks().checkMailRoute) entry::hooks().checkMailRoute();
    m.origin.clear();
    m.originRegion.clear();
    if (users::callVars().userSysop && m.restriction == "M" &&
        terminal::askYesNo("Release message", 1) == 1)
      m.restriction.clear();
  } else {
    m.text.clear();
    m.number = std::to_string(c.newestMsg + 1);
  }

  appendMessage();
  if (!e.replying && m.room < core::MAXROOMS) {
    uint16_t& n = e.roomEntries[m.room];
    if (n != 0xFFFF) ++n;
  }
  registerMessage();

  e.groupMode = false;
  if (e.mailMode) {
    noteMail(m.to);
    if (!m.forward.empty()) noteMail(m.forward);
  }
  e.oldMode = false;
}

std::string newUserMessage(int textLimit) {
  MessageRecord& m = state().curMsg;
  core::ConfigRecord& c = core::cfg();
  clearMessage(m);
  m.text.clear();
  m.to = c.sysop;
  m.author = users::state().curUser.name;
  const int16_t saved = c.maxText;
  c.maxText = int16_t(textLimit);
  bool save = enterText();
  c.maxText = saved;
  std::string text = save ? m.text : std::string();
  clearAddress(m);
  return text;
}

}  // namespace messages
