// The room information text and the aides' room edit menu.
//
// The menu works on roomBuf and writes nothing until the user saves; every
// refusal leaves roomBuf as it was before the key, and leaving without a
// save (or losing the caller) reloads the record.
#include "admin/room_edit.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "admin/edit_internal.h"
#include "navigation/hall_prompts.h"
#include "rooms/halls.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"
#include "users/user_log.h"

namespace rooms {

using namespace editDetail;
using terminal::userPrintf;

// Describes roomBuf, not the saved record, so the edit menu shows changes before they are saved.
// The same text serves showRoomInfo and the note posted by saveKey; how much it tells depends on
// the current user's rights.
std::string roomInfoText() {
  const RoomRecord& rb = state().roomBuf;
  const users::CallVars& v = users::callVars();
  std::string t = " Room " + rb.name;
  if (rb.flags & roomFlag::kGroupOnly) {
    // The remainder keeps the index inside the group table: a stored number equal to MAXGROUPS
    // would read group 0 instead of running past the end.
    const halls::Group& g = halls::state().groups[size_t(rb.group % halls::MAXGROUPS)];
    t += ", owned by group " + g.name;
  }
  if (!(rb.flags & roomFlag::kPublic)) t += ", hidden";
  // The order of this table is the order of the words in the text.
  static const struct {
    uint16_t flag;
    const char* text;
  } kTags[] = {
      {roomFlag::kModerated, ", moderated"},     {roomFlag::kAnonymous, ", anonymous"},
      {roomFlag::kReadOnly, ", read-only"},      {roomFlag::kDownloadOnly, ", download only"},
      {roomFlag::kShared, ", networked/shared"}, {roomFlag::kApplication, ", application"},
      {roomFlag::kPermanent, ", permanent room"},
  };
  for (const auto& tag : kTags)
    if (rb.flags & tag.flag) t += tag.text;
  if (v.userAide && (rb.flags & roomFlag::kDirectory)) t += "\n Directory room:  path is " + rb.dirPath;
  if (v.userSysop) {
    if (rb.flags & roomFlag::kApplication) t += "\n Application is " + rb.applic;
    if (core::cfg().roomTell && !rb.descFile.empty()) t += "\n Room description file is " + rb.descFile;
  }
  if (!rb.infoLine.empty()) t += "\n Room Info-line is: " + rb.infoLine;
  return t;
}

void showRoomInfo() {
  const int r = state().curRoomNo;
  terminal::newLine();
  userPrintf("%s", roomInfoText().c_str());
  terminal::newLine();
  terminal::newLine();
  userPrintf("Windowed in Halls ");
  for (int h = 0; h < halls::MAXHALLS; ++h) {
    const halls::Hall& hall = halls::state().halls[size_t(h)];
    // The in-use test comes first because a deleted hall keeps its window bits. The group test
    // keeps halls closed to this user out of the list.
    if ((hall.flags & halls::hallFlag::kInUse) && (hall.rooms[size_t(r)] & halls::hallRoom::kWindow) &&
        halls::hallGroupAccess(h, userGroups()))
      userPrintf("%s: ", hall.name.c_str());
  }
  halls::showRoomHalls();
  terminal::newLine();
}

namespace {

// Tells editRoom how to go on: ask for the next key, return true, or return false. With kDiscarded
// the record has already been reloaded.
enum class KeyResult { kGoOn, kSaved, kDiscarded };

bool isSysop() { return users::callVars().userSysop; }

void refuse(const char* text) { userPrintf("\n %s", text); }

// A directory the board can make current.
bool usableDirectory(const std::string& path) {
  // With an error code the check does not throw; a path that cannot be examined simply counts as
  // no directory.
  std::error_code ec;
  std::string p = core::resolvePath(path);
  // For a directory, X_OK is the right to enter it, which existence alone does not give.
  return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A sysop on the modem who tries to open a forbidden path to the callers:
// whoever he is, he holds an account he should not.
void securityViolation(const std::string& path) {
  users::CallVars& v = users::callVars();
  // The rights end at once for this call, while the unverified mark is kept in the user's record
  // for later ones.
  v.userSysop = v.userAide = false;
  users::state().curUser.unverified = true;
  // Written at once: the hang-up below must not be able to lose the mark.
  users::saveCurUser();
  char text[160];
  std::snprintf(text, sizeof text, "Security violation on directory %s by %s\n User unverified.", path.c_str(),
                userName().c_str());
  messages::state().curMsg.text = text;
  messages::aideNote();
  userPrintf("Security violation, your account is being held for sysop's review");
  terminal::modemControl().hangUp();
  terminal::modemControl().initModem();
}

// The D key after the sysop check.
KeyResult directoryKey() {
  RoomRecord& rb = state().roomBuf;
  int answer = terminal::askYesNo("Directory room", (rb.flags & roomFlag::kDirectory) ? 1 : 0);
  // No answer changes nothing; the loop in editRoom then finds out whether the call has ended.
  if (answer < 0) return KeyResult::kGoOn;
  if (answer == 0) {
    // The path itself stays in roomBuf, so turning the directory on again in the same edit offers
    // it. A later editRoom clears it if the room was saved without the flag.
    rb.flags &= uint16_t(~(roomFlag::kDirectory | roomFlag::kDownloadOnly));
    return KeyResult::kGoOn;
  }
  rb.flags |= roomFlag::kDirectory;
  if (rb.dirPath.empty()) userPrintf(" No drive and path");
  else userPrintf(" Now space %s", rb.dirPath.c_str());
  std::string path = terminal::askString("Path", 64, false, true, rb.dirPath.empty() ? "A:" : rb.dirPath, true);
  // There are no drives: only a drive letter is upper-cased, as DOS showed
  // it; any other first character is part of a case-sensitive path.
  if (path.size() >= 2 && path[1] == ':') path[0] = char(std::toupper(uint8_t(path[0])));
  userPrintf("Checking pathname \"%s\"", path.c_str());
  // Checked before the path is looked up or created, so a forbidden path is neither probed nor
  // made. At the console the check is skipped.
  if (!atConsole() && dirForbidden(path)) {
    securityViolation(path);
    // Drops the kDirectory flag set above together with all other unsaved edits, and the result
    // ends the menu.
    getRoom(state().curRoomNo);
    return KeyResult::kDiscarded;
  }
  if (usableDirectory(path)) {
    userPrintf(" Now space %s", path.c_str());
    rb.dirPath = path;
  } else {
    userPrintf("%s does not exist! ", path.c_str());
    if (terminal::askYesNo("Create", 0) == 1) {
      std::error_code ec;
      // Makes only the last part of the path; its parent must exist. The call also returns false
      // without an error when the directory is already there, for instance one that failed the
      // access check, so both results are tested.
      if (!std::filesystem::create_directory(core::resolvePath(path), ec) || ec) {
        userPrintf("mkdir() ERROR!");
        rb.dirPath = core::cfg().tempPath;
      } else {
        rb.dirPath = path;
        userPrintf(" Now space %s", path.c_str());
      }
    } else {
      // The room is already marked as a directory room, so it gets the temporary path rather than
      // staying without one.
      rb.dirPath = core::cfg().tempPath;
    }
  }
  // These limits are offered only for group rooms, and the upload question only if download only
  // is off.
  if (rb.flags & roomFlag::kGroupOnly) {
    askFlag("Download only", roomFlag::kDownloadOnly);
    if (!(rb.flags & roomFlag::kDownloadOnly)) askFlag("Upload only", roomFlag::kUploadOnly);
  }
  return KeyResult::kGoOn;
}

void changeGroup() {
  RoomRecord& rb = state().roomBuf;
  if (terminal::askYesNo("Change Group", 0) != 1) return;
  std::string name = terminal::askString("Group for room <CR> for no group", 31, false, true, "", true);
  int g = halls::findGroup(name);
  if (g < 0) {
    if (!name.empty()) userPrintf("No such group.");
    // Read only and download only are offered just for group rooms, so they go when the group
    // goes.
    rb.flags &= uint16_t(~(roomFlag::kGroupOnly | roomFlag::kReadOnly | roomFlag::kDownloadOnly));
    return;
  }
  rb.flags |= roomFlag::kGroupOnly;
  rb.group = uint8_t(g);
  // Number and generation are stored as a pair, as for a newly created group room; setting only
  // the number would leave the generation of the former group.
  rb.groupGen = halls::state().groups[size_t(g)].gen;
}

void hideRoom() {
  RoomRecord& rb = state().roomBuf;
  const bool wasPublic = rb.flags & roomFlag::kPublic;
  // The question is the reverse of the flag: kPublic set means not hidden, so a public room offers
  // no as the default.
  int answer = terminal::askYesNo("Hidden room", wasPublic ? 0 : 1);
  if (answer == 0) {
    rb.flags |= roomFlag::kPublic;
  } else if (answer == 1) {
    rb.flags &= uint16_t(~roomFlag::kPublic);
    // Those who knew the public room must find the hidden one again by
    // name; the aide who hid it keeps it.
    if (wasPublic) {
      // The generation moves on only when a public room becomes hidden. A yes for a room already
      // hidden leaves it, so those who have found the room keep it.
      rb.gen = halls::nextGen(rb.gen);
      users::state().curUser.roomVisit[size_t(state().curRoomNo)].gen = rb.gen;
    }
  }
}

void applicationKey() {
  RoomRecord& rb = state().roomBuf;
  int answer = terminal::askYesNo("Application", (rb.flags & roomFlag::kApplication) ? 1 : 0);
  // No answer matches neither branch, so the name and the flag change together or not at all.
  if (answer == 1) {
    rb.applic = terminal::askString("Application filename", 13, false, true, rb.applic, true);
    rb.flags |= roomFlag::kApplication;
  } else if (answer == 0) {
    rb.applic.clear();
    rb.flags &= uint16_t(~roomFlag::kApplication);
  }
}

void descriptionKey() {
  RoomRecord& rb = state().roomBuf;
  int answer = terminal::askYesNo("Display room description File", rb.descFile.empty() ? 0 : 1);
  // No flag goes with this field: an empty name is what marks a room without a description file,
  // so an empty answer after yes has the same effect as no.
  if (answer == 1) rb.descFile = terminal::askString("Description Filename", 13, false, true, rb.descFile, true);
  else if (answer == 0) rb.descFile.clear();
}

void renameRoom() {
  RoomRecord& rb = state().roomBuf;
  // Brought to normal form before the lookup, so the name compared is the name that gets stored.
  std::string name = core::normalizedText(terminal::askString("New room name", 31, false, true, "", true));
  if (name.empty()) return;
  int other = lookupRoom(name);
  // Finding the room itself is no clash, so its own name can be typed again.
  if (other >= 0 && other != state().curRoomNo) {
    userPrintf("A \"%s\" room already exists.\n", name.c_str());
    return;
  }
  rb.name = name;
}

KeyResult saveKey(int mode, const std::string& oldName) {
  State& s = state();
  // No and a lost call both bring back the stored record and end the menu; after this question
  // there is no way back to editing.
  if (terminal::askYesNo("Save changes", mode) != 1) {
    getRoom(s.curRoomNo);
    return KeyResult::kDiscarded;
  }
  // The table entry and the record on file are both updated from roomBuf; with only one of them
  // the two would disagree about the room.
  syncRoomTab();
  putRoom(s.curRoomNo);
  char line[128];
  // The old name has to be handed in, since roomBuf already holds the new one.
  std::snprintf(line, sizeof line, "Room '%s' changed to '%s' by %s", oldName.c_str(), s.roomBuf.name.c_str(),
                userName().c_str());
  core::logLine(line, core::TRAP_AIDE);
  std::string note = std::string(line) + " \n" + roomInfoText();
  // The text must stay below kMaxMsgText, so a longer note is cut to one character less than that.
  // The log line comes first and the cut falls at the end.
  if (note.size() >= messages::kMaxMsgText) note.resize(messages::kMaxMsgText - 1);
  messages::state().curMsg.text = note;
  messages::aideNote();
  return KeyResult::kSaved;
}

// Expects the key in upper case and runs one menu function on roomBuf. Most keys return kGoOn;
// only D, S and Q can end the menu.
KeyResult editKey(int key, const std::string& oldName) {
  State& s = state();
  RoomRecord& rb = s.roomBuf;
  const int r = s.curRoomNo;
  // Mail and Aide may change their group or be hidden only by the sysop. The Lobby has its own
  // test in both cases.
  const bool fixedRoom = r == MAILROOM || r == AIDEROOM;
  switch (key) {
    case 'A':
      userPrintf("\bApplication");
      if (!isSysop() || !atConsole()) refuse("Must be Sysop at console to enter application.");
      else applicationKey();
      break;
    case 'C':
      userPrintf("\bChange Name \n ");
      renameRoom();
      break;
    case 'I':
      userPrintf("\bInfo-line \n ");
      // The answer replaces the old line directly, so an empty one removes it.
      rb.infoLine = terminal::askString("New room Info-line", 80, false, true, "", true);
      break;
    case 'D':
      userPrintf("\bDirectory");
      if (!isSysop()) refuse("Must be Sysop to make directories.");
      else return directoryKey();
      break;
    case 'F':
      userPrintf("\bFile (room description)");
      if (!isSysop() || !core::cfg().roomTell) refuse("Must be Sysop and have Room descriptions configured.");
      else descriptionKey();
      break;
    case 'G':
      userPrintf("\bGroup");
      if (r == LOBBY) refuse("Lobby> can never be group only");
      else if (fixedRoom && !isSysop()) refuse("Must be Sysop to change group for Mail> or Aide)");
      else changeGroup();
      break;
    case 'H':
      userPrintf("\bHidden Room");
      if (r == LOBBY || (fixedRoom && !isSysop())) refuse("Must be Sysop to make Lobby>, Mail> or Aide) hidden.");
      else hideRoom();
      break;
    case 'M':
      userPrintf("\bModerated");
      if (!isSysop()) refuse("Must be Sysop to make Moderated rooms.");
      else askFlag("Moderated", roomFlag::kModerated);
      break;
    case 'N':
      userPrintf("\bNetworked");
      if (!isSysop()) refuse("Must be Sysop to make Shared rooms.");
      else askFlag("Networked/Shared room", roomFlag::kShared);
      break;
    case 'P':
      userPrintf("\bPermanent");
      if (r <= DUMP) {
        refuse("Lobby> Mail> Aide) or Dump> always Permanent.");
      } else if (rb.flags & roomFlag::kDirectory) {
        // Set without a question. It also matters to zapRooms, which passes over permanent rooms
        // when it deletes the empty ones.
        rb.flags |= roomFlag::kPermanent;
        refuse("Directory rooms are automatically Permanent.");
      } else {
        askFlag("Permanent", roomFlag::kPermanent);
      }
      break;
    case 'R':
      userPrintf("\bRead Only");
      // Depends on the group flag in roomBuf, so a group given with G in this same edit already
      // counts.
      if (!(rb.flags & roomFlag::kGroupOnly)) refuse("Must be a group only room to be Read only.");
      else askFlag("Read only", roomFlag::kReadOnly);
      break;
    case 'Y':
      userPrintf("\banonYmous");
      if (!isSysop()) refuse("Must be a sysop to make Anonymous rooms.");
      else askFlag("Anonymous", roomFlag::kAnonymous);
      break;
    case 'S':
      userPrintf("\bSave");
      // S and Q ask the same question and differ only in the default, 0 here and 1 after Q. Either
      // answer ends the menu.
      return saveKey(0, oldName);
    case 'Q':
      userPrintf("\bQuit");
      return saveKey(1, oldName);
    case '?':
      userPrintf(" for menu");
      helpFile("roomedit");
      break;
    default:
      userPrintf(users::callVars().userExpert ? " ?\n " : " '?' for menu.\n ");
      break;
  }
  return KeyResult::kGoOn;
}

}  // namespace

// Returns true only after a save. On every other way out roomBuf has been read again from the
// stored record.
bool editRoom() {
  State& s = state();
  // A copy, not a reference, because the C key overwrites the name in roomBuf.
  const std::string oldName = s.roomBuf.name;
  // A path left over in a room that is no directory would otherwise be offered by the D key as the
  // current one.
  if (!(s.roomBuf.flags & roomFlag::kDirectory)) s.roomBuf.dirPath.clear();
  for (;;) {
    if (!terminal::callGoesOn()) break;
    terminal::newLine();
    userPrintf("%s", roomInfoText().c_str());
    terminal::newLine();
    terminal::newLine();
    terminal::colourPrintf('2', "Room Edit function: ");
    int key = terminal::getChar();
    if (key == 0) continue;   // the loop test decides whether anyone is left
    // The mask keeps the value within 0 to 255, where toupper is defined: a key delivered as -31
    // becomes 225.
    KeyResult done = editKey(std::toupper(key & 0xFF), oldName);
    if (done == KeyResult::kSaved) return true;
    if (done == KeyResult::kDiscarded) return false;
  }
  // Reached only when the call has ended, since a save or a discard returns from inside the loop.
  getRoom(s.curRoomNo);
  return false;
}

}  // namespace rooms
