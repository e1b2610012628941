// The in-memory form of one message (MessageRecord) and the table of its
// header fields: letter, longest value kept, and the member that holds it.
// The order of kMsgFields is the order in which the fields are written to
// MSG.DAT (docs/formats.md, "MSG.DAT").
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/config_record.h"

namespace messages {

constexpr size_t kMaxMsgText = 8192;    // text buffer, NUL included

struct MessageRecord {
  std::string text;            // at most kMaxMsgText - 1 characters
  uint32_t location = 0;       // offset of the start marker in MSG.DAT
  uint8_t room = 0;
  uint8_t attribute = 0;       // ATTR_* bits
  std::string number;          // decimal, at most 30 characters
  // Header fields, by letter.
  std::string author;          // A
  std::string copyOf;          // C  duplicate of this message number
  std::string date;            // D  decimal seconds
  std::string title;           // N
  std::string surname;         // n
  std::string forward;         // F  mail forwarded to this user
  std::string group;           // G  group-only: the group's name
  std::string roomName;        // R
  std::string sourceId;        // S
  std::string origin;          // O  origin node
  std::string originRegion;    // o
  std::string originInfo;      // Q
  std::string path;            // P  nodes passed, "!"-separated
  std::string linkedFile;      // L
  std::string to;              // T  recipient of private mail
  std::string replyTo;         // I
  std::string destNode;        // Z
  std::string destRegion;      // z
  std::string destInfo;        // q
  std::string destPath;        // p
  std::string restriction;     // X  "Y" problem user, "M" moderated
};

constexpr uint8_t ATTR_RECEIVED = 0x01, ATTR_REPLIED = 0x02, ATTR_RELEASED = 0x04;

struct MsgField {
  char letter;
  size_t limit;                // longest value kept when read
  std::string MessageRecord::*member;
};

inline constexpr std::array<MsgField, 21> kMsgFields = {{
    {'A', 30, &MessageRecord::author},       {'C', 30, &MessageRecord::copyOf},
    {'D', 30, &MessageRecord::date},         {'N', 30, &MessageRecord::title},
    {'n', 30, &MessageRecord::surname},      {'F', 30, &MessageRecord::forward},
    {'G', 30, &MessageRecord::group},        {'R', 30, &MessageRecord::roomName},
    {'S', 30, &MessageRecord::sourceId},     {'O', 30, &MessageRecord::origin},
    {'o', 30, &MessageRecord::originRegion}, {'Q', 30, &MessageRecord::originInfo},
    {'P', 255, &MessageRecord::path},        {'L', 64, &MessageRecord::linkedFile},
    {'T', 30, &MessageRecord::to},           {'I', 30, &MessageRecord::replyTo},
    {'Z', 30, &MessageRecord::destNode},     {'z', 30, &MessageRecord::destRegion},
    {'q', 30, &MessageRecord::destInfo},     {'p', 255, &MessageRecord::destPath},
    {'X', 30, &MessageRecord::restriction},
}};

// The most bytes a stored message takes beside the characters of its text:
// marker, room and attribute, a ten-digit number and its NUL, every field
// at its longest with letter and NUL, the M and the text's NUL. The
// configuration keeps #MAXTEXT within MSG.DAT by the same count.
constexpr size_t messageOverheadMax() {
  size_t n = 3 + 11 + 1 + 1;
  for (const MsgField& f : kMsgFields) n += f.limit + 2;
  return n;
}
static_assert(messageOverheadMax() == size_t(core::kMessageOverheadMax));
static_assert(kMaxMsgText == size_t(core::kMessageTextMax));

// The field of a header letter, or nullptr for a letter the format does not
// know (and M, which starts the text).
const MsgField* msgFieldOf(int letter);

// Empties every header string and sets room and attribute to 0; the text is
// left alone, as every reader and composer expects.
void clearMessage(MessageRecord& m);

}  // namespace messages
