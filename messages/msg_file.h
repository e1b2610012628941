// The message file MSG.DAT and its table: the one open ring stream, the
// message buffer curMsg, the message table msgTab, the current user's
// per-room counters, and the primitives that keep them in step.
//
// All messages of the board live in MSG.DAT, a file of exactly MESSAGEK x 1024
// bytes written as a ring: a new message overwrites the oldest ones, and
// claimRingSpace learns from the start markers it overwrites which messages
// went. The counters newestMsg, oldestMsg, msgTabBase and writeLoc live in the
// ConfigRecord so that they survive a restart.
//
// What the visibility tests need from the user and group code (who is logged
// in, his name, his last-seen marks, his groups) comes through MsgSeams, set by
// those modules; the defaults describe a guest, so the module runs alone.
//
// docs/formats.md has the layout of MSG.DAT and msg.tab.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/config_record.h"
#include "base/syslog.h"
#include "messages/dup_index.h"
#include "messages/msg_record.h"
#include "messages/msg_tab.h"
#include "messages/ring.h"

namespace messages {

struct RoomMsgCount {
  uint16_t total = 0;    // messages in the room, less duplicates of dropped messages
  uint16_t visible = 0;  // those the current user may see
  uint16_t news = 0;     // visible ones above his last-seen mark for the room
};

// The current user as the message table sees him.
struct MsgSeams {
  std::function<bool()> loggedIn;
  std::function<std::string()> userName;
  // lastVisit[roomVisit[room].visitIndex] of the current user.
  std::function<uint32_t(int room)> lastSeen;
  // Stores lastVisit[index] of the current user (index 0 or 15 here).
  std::function<void(int index, uint32_t number)> setLastVisit;
  // nameHash of the name of every group the current user is a member of.
  std::function<std::vector<uint16_t>()> memberGroupHashes;
  // nameHash of the group the Read menu restricts to, 0 when none.
  std::function<uint16_t()> readGroupHash;
  // The full visibility test on curMsg (the reader's maySeeMessage).
  std::function<bool()> maySeeMessage;
  // The time written into the D field (default: platform::timeOfDay).
  std::function<int32_t()> now;
};

struct State {
  MessageRecord curMsg;
  std::array<RoomMsgCount, core::MAXROOMS> roomMsgCount{};
  MsgTabRing msgTab;                 // NMESSAGES + 1 entries
  DupIndex dupIndex;                 // msgTab by origin and source id
  // Entries of msgTab still held for moderation (heldForModeration), kept
  // in step by every write to the table; recountModerated after the
  // table is replaced as a whole.
  uint32_t moderatedCount = 0;
  RingStream msgFile;                // MSG.DAT, open for update
  MsgSeams seams;
};
State& state();
void resetState();                   // closes MSG.DAT, everything back to State{}

// MESSAGEK x 1024, NMESSAGES and MAXTEXT as this module uses them.
uint32_t ringSize();
int nMessages();

// Sizes msgTab to NMESSAGES + 1 zeroed entries.
void allocMsgTab();

// MSG.DAT. openMsgFile opens an existing file for update; createMsgFile
// makes a new empty one. closeMsgFile writes back what is pending.
bool openMsgFile(const std::string& path);
bool createMsgFile(const std::string& path);
bool closeMsgFile();

// --- the ring --------------------------------------------------------------
int readRingByte();
void writeRingByte(uint8_t byte);
void claimRingSpace(uint32_t n);
void writeRingString(const std::string& s);
// Reads up to and including the next NUL, keeping the first `limit` bytes.
void readRingString(std::string& out, size_t limit);
// One piece of text (spaces, non-spaces, spaces), at most n - 1 characters.
// Returns the character that stopped it, 0 when the text is finished.
int getMsgWord(std::string& out, size_t n);
// Reads the next header at or after the position into curMsg and leaves
// the stream at the first text byte. False when no start marker is found in
// a whole lap of the file (an empty or wiped MSG.DAT).
bool readMsgHeader();
// Moves the stream past the rest of the current message's text.
void skipMsgText();

// --- messages --------------------------------------------------------------
bool appendMessage();
void registerMessage();
// A note for the aides stored as an ordinary message in its room (Aide),
// signed by the board; the message buffer is cleared for it.
void postAideNote(const core::AideNote& note);
// Rewrites the room (unless 0xFF) and attribute (unless 0xFF) byte of a stored
// message and keeps its entry and the counters in step.
void changeMessage(uint32_t number, uint8_t newRoom, uint8_t newAttr);
// Writes a duplicate of the message into the room. False when the number has
// left the table.
bool copyMessage(uint32_t number, uint8_t room);

// --- the table -------------------------------------------------------------
int16_t msgIndex(uint32_t number);
uint16_t msgTabCount();
void fillMsgTabEntry(uint32_t number);
// Sets the received, replied and released bits of an entry from a stored
// attribute byte.
void setEntryAttribute(MsgTabEntry& e, uint8_t attr);
void linkDuplicate(int dupSlot, int baseSlot);
void shedOldSlots(uint32_t k);
bool msgVisible(int slot);
void countRoomMessages();
// The index beside msgTab: rebuilt from the table (after it was replaced
// as a whole), and asked for the messages in the table with an origin hash
// and source id, newest first (duplicates excluded).
void rebuildDupIndex();
std::vector<uint32_t> messagesFromSource(uint16_t originHash, int32_t sourceId);
// The moderated count from the slots in use.
void recountModerated();

// Pure forms the operations above are built on.
// The slot of `number` in a table starting at `base`, -1 below it.
inline int64_t slotOf(uint32_t number, uint32_t base) {
  return number < base ? -1 : int64_t(number) - int64_t(base);
}
// A message of a moderated room that nobody has released yet; its
// duplicates are copies shown elsewhere and are not held themselves.
inline bool heldForModeration(const MsgTabEntry& e) {
  return (e.flags & MT_MODERATED) && !(e.flags & MT_RELEASED) && !(e.flags2 & MT_DUPLICATE);
}
// Fills an entry from a message record; `nodeName` is #NODENAME.
MsgTabEntry entryFromMessage(const MessageRecord& m, uint32_t number, const std::string& nodeName);

// Who is looking, taken from the seams once for a whole pass over the table.
struct Viewer {
  bool loggedIn = false;
  uint16_t name = 0;           // nameHash of the user's name
  bool aide = false;
  bool sysop = false;
  uint16_t readGroup = 0;      // Read menu's group restriction, 0 none
  std::vector<uint16_t> groups;
};
Viewer currentViewer();
bool msgVisibleTo(const MsgTabEntry& e, int slot, const Viewer& v);

// --- configuration time ----------------------------------------------------
// Rebuilds msgTab and the four counters by one lap of MSG.DAT. When
// `restoreRoom` is given it is handed every message entered into the table
// that is not a duplicate and lies in a real room (the room file is being
// recreated from the messages).
void buildMsgTab(const std::function<void(const MessageRecord&)>& restoreRoom = {});
// Clears a newly created MSG.DAT: the placeholder message 1, then zeros to
// MESSAGEK x 1024 bytes.
void zapMsgFil();

}  // namespace messages
