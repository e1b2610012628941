// Reading messages: the read loop Showmess over the messages of the current
// room, one message shown with its header (following duplicates to the
// message they stand for), the full visibility test on the loaded message,
// the Read command's restrictions, and the actions a reader asks for with a
// key while a message is shown (pull, mark, reverse, save) or answers after
// it (release, respond).
//
// The loop walks msgTab, so a room's messages are found without touching
// MSG.DAT; only a message actually shown is read from the file. The message
// buffer curMsg holds the message shown until the next one is loaded.
//
// The reply to a message is entered by the message editor, reached through
// hooks().respond; while none is installed the Respond question is still
// asked and a Yes does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace messages {

// Showmess ranges.
enum ReadMode { READ_NEW = 0, READ_ALL = 1, READ_OLD = 2 };

// Bits of readFlags.
constexpr uint8_t READ_EXCLUSIVE = 0x01;   // private mail only
constexpr uint8_t READ_LIMITED = 0x02;     // group-only messages only
constexpr uint8_t READ_PUBLIC = 0x04;      // neither mail nor group-only

// What the Read menu stores in readUser to ask for By-User reading: any
// non-empty text will do, the loop replaces it with the pattern it asks for.
inline constexpr const char* kReadUserMarker = "?";

// Values of the output layer's dotoMessage.
enum DotoMessage { DOTO_NONE = 0, DOTO_PULL = 1, DOTO_MARK = 2, DOTO_REVERSE = 3, DOTO_SAVE = 4 };

namespace reader {
struct State {                  // the reset values live here and nowhere else
  // The Read command's restrictions, cleared when Showmess ends.
  uint8_t readFlags = 0;
  std::string readUser;         // By-User: the marker, then the pattern
  std::string readGroup;        // Limited-access: the group's name
  // The duplicate through which the message shown was reached.
  bool copyReading = false;
  uint32_t copyNumber = 0;
  uint8_t copyAttr = 0;         // ATTR_* bits of the duplicate
  // The message shown got as far as its header being printed.
  bool messageShown = false;
  // The message last marked or deleted; Insert duplicates it.
  uint32_t markedMsg = 0;
};
State& state();
void resetState();

struct Hooks {
  // Enters a reply in mail mode to the message in curMsg (its author and
  // room); true when the reply was saved.
  std::function<bool()> respond;
};
Hooks& hooks();
}  // namespace reader

// --- the Read command's entry points -----------------------------------------
// The read loop: mode is a ReadMode; reverse walks from the newest message
// of the range down; verbose prints the header in full.
void Showmess(int mode, bool reverse, bool verbose);
// The letters of the Read menu: Forward (all, oldest first), Reverse (all,
// newest first), New, Old (newest old one first).
inline void readForward(bool verbose = false) { Showmess(READ_ALL, false, verbose); }
inline void readReverse(bool verbose = false) { Showmess(READ_ALL, true, verbose); }
inline void readNew(bool reverse = false, bool verbose = false) { Showmess(READ_NEW, reverse, verbose); }
inline void readOld(bool reverse = true, bool verbose = false) { Showmess(READ_OLD, reverse, verbose); }
// The restrictions the Read menu sets before it calls Showmess: Exclusive,
// Limited-access and Public add their readFlags bit; By-User asks for the
// name when the loop starts.
void setReadRestriction(uint8_t flag);
void setReadByUser();
void clearReadRestrictions();

// --- pieces of the loop --------------------------------------------------------
// Moves number to the next message of the current room (step +1 or -1) that
// passes the read restrictions and is visible; false leaves it unchanged.
bool nextMessage(uint32_t& number, int step);
// Shows one message if the current user may see it.
void showOneMessage(uint32_t number, bool verbose);
// The header of the message in curMsg; slot is its table slot.
void printHeader(uint32_t number, bool verbose, int slot);
// The full visibility test on curMsg and the duplicate state.
bool maySeeMessage();
// Appends the text of the message just shown to the file at path.
void saveToFile(const std::string& path);

// Connects the message table's full visibility test and the Read command's
// group restriction to this module, and tells the output layer when the
// message on display is the user's own (the K key with #KILL).
void installReaderSeams();

// Pure helpers.
// The read restrictions against a table entry's flags.
bool passesReadFlags(uint8_t entryFlags, uint8_t readFlags);
// " [problem user]" / " [moderated]", or " [viewable ...]" once released.
std::string restrictionTag(std::string_view restriction, bool released);
// A text without a visible character: nothing worth saving.
bool isBlankText(std::string_view text);

}  // namespace messages
