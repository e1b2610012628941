// The Enter, Read and Goto menus of the main prompt. The usual form of each
// command runs its preset letter at once; the extended form echoes the
// menu's name and reads letters, some of which only set an option for the
// next. Each letter's word is echoed over the typed letter.
//
// A letter whose work belongs to a module that is not connected (its hook
// is empty) is treated as a letter the menu does not have.
#include <cctype>
#include <string>

#include "board/command_internal.h"
#include "board/command_loop.h"
#include "base/system.h"
#include "base/text.h"
#include "navigation/hall_prompts.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace core {

using terminal::newLine;
using terminal::userPrintf;

namespace {

// Stands for every letter a menu does not know.
constexpr int kUnknown = 0x7F;

// Fetched anew at every use and not stored, so a letter is judged by the hooks as they stand when
// it is typed.
const cmd::Hooks& h() { return cmd::hooks(); }

bool inDirectoryRoom() { return curRoomFlags() & rooms::roomFlag::kDirectory; }

void noStop() { terminal::output::state().outputState = terminal::OUT_NOSTOP; }

// --- Enter ------------------------------------------------------------------------

bool messageLetter(int letter) {
  // The letters that the read-only and message-limit tests apply to. L and * are left out because
  // they only set a mode; the newline or M typed after them goes through enterRefused on its own
  // turn.
  return letter == '\n' || letter == 'M' || letter == 'E' || letter == 'O' || letter == 'G';
}

// The letter as the menu can serve it now.
int enterLetterServed(int letter) {
  // For R, T and A the hook counts only when the caller would get as far as using it. Otherwise
  // the letter is kept so that enterLetter can give the reason: without createRoom connected, a
  // caller who is not logged in still reads that a login or an aide is needed. These conditions
  // must match the tests in enterLetter, or an empty hook would be called.
  const bool in = users::loggedIn();
  switch (letter) {
    // Return and newline are one command from here on; enterLetter has a case for the newline
    // alone.
    case '\r': return h().enterMessage ? '\n' : kUnknown;
    case '\n': case 'M': case 'E': case 'G': case 'L': case 'O': case '*':
      return h().enterMessage ? letter : kUnknown;
    case 'D': return h().chooseDefaultHall ? letter : kUnknown;
    case 'H': return h().selectHall ? letter : kUnknown;
    case 'R':
      return (in && (cfg().roomOk || userIsAide()) && !h().createRoom) ? kUnknown : letter;
    case 'T': return (in && inDirectoryRoom() && !h().uploadText) ? kUnknown : letter;
    case 'A': return (in && !h().roomApplication) ? kUnknown : letter;
    case 'C': case 'F': case 'P': case 'S': case 'X': case '?': return letter;
    default: return kUnknown;
  }
}

// Prints the reason itself and returns true, on which enterMenu ends the command. False means that
// nothing was printed and the letter may go on to enterLetter.
bool enterRefused(int letter) {
  const uint16_t flags = curRoomFlags();
  const bool privileged = userIsSysop() || userIsAide();
  const users::LogRecord& u = users::state().curUser;
  // Without a counter connected the count is 0. With a limit of 3, a caller who has entered two
  // messages may enter a third, and the fourth is refused; aides and the sysop are exempt.
  int entered = h().messagesEnteredIn ? h().messagesEnteredIn(rooms::state().curRoomNo) : 0;
  // The first test that applies gives the answer. E is let past the login test but still meets the
  // read-only, limit and mail tests below. The other letters are all stopped here, even ? and
  // those the menu does not know.
  if (!users::loggedIn() && !cfg().enterOk && letter != 'E') {
    userPrintf("\b\n  --Must log in to enter.\n ");
  } else if ((flags & rooms::roomFlag::kReadOnly) && !mayWriteHere() && messageLetter(letter)) {
    userPrintf("\b\n\n  --Room is readonly.\n ");
  } else if (entered >= cfg().messageRoom && !privileged && messageLetter(letter)) {
    userPrintf("\b\n\n  --Only %d messages per room.\n ", int(cfg().messageRoom));
  } else if (u.noMail && letter == 'E') {
    userPrintf("\b\n\n  --You can't enter mail.\n ");
  } else if ((flags & rooms::roomFlag::kDownloadOnly) && !mayWriteHere() &&
             (letter == 'T' || letter == 'W')) {
    userPrintf("\b\n\n  --Room is download only.\n ");
  } else {
    return false;
  }
  return true;
}

void surnameAndTitle() {
  users::LogRecord& u = users::state().curUser;
  if (!cfg().surnames) {
    userPrintf("\b\n\nSurnames & Titles are not allowed on this system.\n");
    newLine();
    return;
  }
  // The sysop skips both tests. They stand before either prompt, so a locked surname keeps the
  // title from being changed too.
  if (!userIsSysop()) {
    if (!cfg().enterSur) {
      userPrintf("\b\n\n  --Users can't enter their surname.\n ");
      return;
    }
    if (u.nameLocked) {
      userPrintf("\b\n\n  --Your surname has been locked!\n ");
      return;
    }
  }
  userPrintf("\bSurname / Title\n ");
  std::string title = terminal::askString("title", 31, false, true, u.title, true);
  // An empty answer keeps the stored title. The normalizing after it runs on whichever text is
  // there, old or new; the surname is handled the same way.
  if (!title.empty()) u.title = title;
  u.title = normalizedText(u.title);
  std::string surname = terminal::askString("surname", 31, false, true, u.surname, true);
  if (!surname.empty()) u.surname = surname;
  u.surname = normalizedText(u.surname);
}

void notDirectoryRoom() { userPrintf(isExpert() ? "? " : "\n Not a directory room."); }

// Acts on one letter; true when the menu reads another.
bool enterLetter(int letter, cmd::EntryModes& m) {
  // The modes are captured by reference, so the hook sees what a case sets just before the call,
  // such as mailMode under E, along with options from earlier letters.
  auto enterMessage = [&m] { h().enterMessage(m); };
  switch (letter) {
    case '\n': enterMessage(); return false;
    case 'M':
      userPrintf("\bMessage ");
      newLine();
      enterMessage();
      return false;
    case 'E':
      userPrintf("\bExclusive message ");
      newLine();
      m.mailMode = true;
      enterMessage();
      return false;
    case 'G':
      userPrintf("\bGroup-only Message");
      newLine();
      m.groupMode = true;
      enterMessage();
      return false;
    case 'L':
      userPrintf("\bLimited-access ");
      // The same mode as G, but the menu reads on: L and then a newline enters a message as G
      // does, while L and then R hands the mode to createRoom.
      m.groupMode = true;
      return true;
    case 'O':
      userPrintf("\bOld-message ");
      m.oldMode = true;
      return true;
    case '*':
      userPrintf("\bFile-linked ");
      if (!userIsSysop()) {
        userPrintf("\b\n\n  --You can't enter a file-linked message.\n ");
        return false;
      }
      m.fileMode = true;
      return true;
    case 'C':
      userPrintf("\bConfiguration ");
      users::optionsScreen(false);
      return false;
    case 'D':
      userPrintf("\bDefault-hallway ");
      newLine();
      h().chooseDefaultHall();
      return false;
    case 'F':
      userPrintf("\bForwarding-address ");
      newLine();
      users::setForwarding();
      return false;
    case 'H':
      userPrintf("\bHallway ");
      newLine();
      h().selectHall();
      return false;
    case 'P':
      userPrintf("\bPassword ");
      newLine();
      users::changePassword();
      return false;
    case 'R':
      userPrintf("\bRoom ");
      if (!cfg().roomOk && !userIsAide()) {
        userPrintf("\n --Must be aide to create room.\n ");
      } else if (!users::loggedIn()) {
        userPrintf("\n --Must log in to create new room.\n ");
      } else {
        newLine();
        h().createRoom(m.groupMode);
      }
      return false;
    case 'S': surnameAndTitle(); return false;
    case 'T':
      userPrintf("\bTextfile ");
      if (!inDirectoryRoom()) notDirectoryRoom();
      else if (!users::loggedIn()) userPrintf("\n --Must be logged in.\n ");
      else h().uploadText();
      return false;
    case 'A':
      userPrintf("\bApplication");
      if (users::loggedIn()) h().roomApplication();
      else userPrintf("\n --Must be logged in.\n ");
      return false;
    case 'X': {
      userPrintf("\bExclude Room ");
      // A reference into the current user's record: the flip changes the mark in place, and a
      // second X takes the first one back. The current room number must lie within roomVisit.
      bool& excluded = users::state().curUser.roomVisit[size_t(rooms::state().curRoomNo)].excluded;
      excluded = !excluded;
      userPrintf(excluded ? "\n \n Room now excluded from G)oto loop.\n "
                          : "\n \n Room now in G)oto loop.\n ");
      return false;
    }
    case '?': showMenuBlurb("entopt", files::BLURB_ENTOPT); return false;
    default: unknownLetter("entopt", files::BLURB_ENTOPT); return false;
  }
}

// --- Read -------------------------------------------------------------------------

enum ReadStep { READ_OPTION, READ_START, READ_ENDS };

// D, I, T and Z turn unknown only inside a directory room with their hook empty. Elsewhere they
// are kept, because readLetter then answers through notDirectoryRoom and does not touch the hook.
int readLetterServed(int letter) {
  const bool reader = bool(h().showMess);
  const bool dir = inDirectoryRoom();
  switch (letter) {
    case '\r': return reader ? '\n' : kUnknown;
    case '\n': case 'N': case 'F': case 'R': case 'O': case 'E': case 'L': case 'P': case 'B':
      return reader ? letter : kUnknown;
    case 'D': return (dir && !h().directoryList) ? kUnknown : letter;
    case 'I': return (dir && !h().fileInfoList) ? kUnknown : letter;
    case 'T': return (dir && !h().showTextFile) ? kUnknown : letter;
    case 'Z': return (dir && !h().zipView) ? kUnknown : letter;
    case 'S': return h().statusDisplay ? letter : kUnknown;
    // V needs no message reader, since D, I, U and Z take its setting as well.
    case 'V': case 'C': case 'H': case 'U': case '?': return letter;
    case 'W': return letter;   // has no function, but the refusal below names it
    default: return kUnknown;
  }
}

// Tells readMenu how to go on: READ_OPTION has stored something in the request, READ_START asks
// for the messages, and READ_ENDS means the letter did its work or was refused, so no messages
// follow.
ReadStep readLetter(int letter, cmd::ReadRequest& req) {
  uint8_t& flags = req.readFlags;
  switch (letter) {
    case '\n': return READ_START;
    case 'N':
      userPrintf("\bNew ");
      // The direction is left alone here, while F, R and O set both range and direction. So the
      // order counts: R then N reads the new messages in reverse, but N then R reads all of them
      // in reverse.
      req.range = cmd::READ_NEW;
      return READ_OPTION;
    case 'F':
      userPrintf("\bForward ");
      req.range = cmd::READ_ALL;
      req.reverse = false;
      return READ_OPTION;
    case 'R':
      userPrintf("\bReverse ");
      req.range = cmd::READ_ALL;
      req.reverse = true;
      return READ_OPTION;
    case 'O':
      userPrintf("\bOld ");
      req.range = cmd::READ_OLD;
      req.reverse = true;
      return READ_OPTION;
    case 'E':
      userPrintf("\bExclusive ");
      // Restrictions are added bit by bit, so E and then P leaves both set; no letter of this menu
      // clears one.
      flags |= cmd::readFlag::kExclusive;
      return READ_OPTION;
    case 'L':
      userPrintf("\bLimited-access ");
      flags |= cmd::readFlag::kLimited;
      return READ_OPTION;
    case 'P':
      userPrintf("\bPublic ");
      flags |= cmd::readFlag::kPublic;
      return READ_OPTION;
    case 'B':
      userPrintf("\bBy-User ");
      if ((curRoomFlags() & rooms::roomFlag::kAnonymous) && !userIsSysop()) {
        userPrintf("\n Not allowed in anonymous rooms.\n");
        // Ends the whole command, so options typed before B are dropped with it.
        return READ_ENDS;
      }
      flags |= cmd::readFlag::kByUser;
      return READ_OPTION;
    case 'V':
      userPrintf("\bVerbose ");
      req.verbose = true;
      return READ_OPTION;
    case 'C':
      userPrintf("\bConfiguration ");
      users::showUser(users::state().curUser);
      return READ_ENDS;
    case 'D':
      userPrintf("\bDirectory");
      // V has to come before D to have an effect, as D ends the menu.
      if (inDirectoryRoom()) h().directoryList(req.verbose);
      else notDirectoryRoom();
      return READ_ENDS;
    case 'H':
      userPrintf("\bHallways ");
      halls::showRoomHalls();
      return READ_ENDS;
    case 'I':
      userPrintf("\bInfo file(s)");
      if (inDirectoryRoom()) h().fileInfoList(req.verbose);
      else notDirectoryRoom();
      return READ_ENDS;
    case 'S':
      userPrintf("\bStatus\n ");
      h().statusDisplay();
      return READ_ENDS;
    case 'T':
      userPrintf("\bTextfile: ");
      if (inDirectoryRoom()) h().showTextFile();
      else notDirectoryRoom();
      return READ_ENDS;
    case 'U':
      userPrintf("\bUser log ");
      users::userLogList(req.verbose);
      return READ_ENDS;
    case 'Z':
      userPrintf("\bZIP-file(s)");
      if (inDirectoryRoom()) h().zipView(req.verbose);
      else notDirectoryRoom();
      return READ_ENDS;
    case '?': showMenuBlurb("readopt", files::BLURB_READOPT); return READ_ENDS;
    default: unknownLetter("readopt", files::BLURB_READOPT); return READ_ENDS;
  }
}

}  // namespace

void enterMenu(bool extended, char preset) {
  // Every Enter command starts with no mode, and what one command chose
  // ends with it.
  cmd::EntryModes m;
  userPrintf("\bEnter ");
  // Echoed as if it had been typed, because the words and refusals that follow begin with a
  // backspace over it.
  if (preset) terminal::putChar(uint8_t(preset));
  // The cases are capitals. The cast matters: toupper is undefined for a negative value, which a
  // plain char above 127 can be.
  int letter = preset ? std::toupper(uint8_t(preset)) : menuKey();
  // Only an option read in the extended form lets the menu read on.
  while (letter != 0) {
    noStop();
    // Done before the refusals, so that M without a connected enterMessage is not answered as a
    // message letter in a read-only room.
    letter = enterLetterServed(letter);
    if (enterRefused(letter)) break;
    if (!enterLetter(letter, m) || !extended) break;
    letter = menuKey();
  }
}

void readMenu(bool extended, char preset) {
  userPrintf("\bRead ");
  // The restrictions start cleared: they live in this request only.
  cmd::ReadRequest req;
  // Tested before a key is read and, unlike in the Enter menu, with no letter exempt.
  if (!users::loggedIn() && !cfg().readOk) {
    userPrintf("\n --Must log in to read.\n ");
    return;
  }
  if (preset) terminal::putChar(uint8_t(preset));
  int letter = preset ? std::toupper(uint8_t(preset)) : menuKey();
  // Once set, no messages are shown after the loop. A 0 from menuKey sets it here or further down,
  // and the options gathered so far are then dropped.
  bool done = letter == 0;
  while (!done) {
    noStop();
    letter = readLetterServed(letter);
    if ((curRoomFlags() & rooms::roomFlag::kUploadOnly) && !mayWriteHere() &&
        (letter == 'T' || letter == 'W')) {
      userPrintf("\b\n\n  --Room is upload only.\n ");
      done = true;
      break;
    }
    if (letter == 'W') letter = kUnknown;
    ReadStep step = readLetter(letter, req);
    if (step == READ_ENDS) {
      done = true;
    } else if (step == READ_OPTION && extended) {
      letter = menuKey();
      done = letter == 0;
      continue;
    }
    break;
  }
  // The hook is tested again because V is served without a reader and, in the usual form, arrives
  // here with done false.
  if (!done && h().showMess) h().showMess(req);
}

void gotoCommand(bool extended, bool bypass) {
  userPrintf(bypass ? "\bBypass to" : "\bGoto");
  if (!extended) {
    userPrintf(" ");
    // An empty hook does nothing here; there is no letter to call unknown.
    if (h().gotoNextRoom) h().gotoNextRoom(bypass);
    return;
  }
  std::string name = normalizedText(terminal::askString("", 31, true, true, "", true));
  // An answer that begins with a question mark lists rooms and moves nowhere, whatever follows the
  // mark. An empty answer goes on to gotoRoom as it is.
  if (!name.empty() && name[0] == '?') {
    if (h().listUnreadRooms) h().listUnreadRooms();
    return;
  }
  userPrintf(" ");
  if (h().gotoRoom) h().gotoRoom(name, bypass);
}

}  // namespace core
