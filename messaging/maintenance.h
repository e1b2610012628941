// Message maintenance and system notes. Nothing is ever removed from
// MSG.DAT: a deleted message is moved to Dump, a marked one is inserted in
// another room as a duplicate, a restricted one is released by flagging it
// and putting a duplicate where everyone sees it. The notes that record such
// actions are ordinary messages in Aide (or the current room), signed by the
// board.
//
// The operations act on the message the reader has just shown: curMsg and
// the duplicate state of messaging/reader.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace messages {

// Moves the message shown to Dump; outside Aide and Dump the deletion is
// logged, noted in Aide and a duplicate put there for the aides.
void deleteMessage();
// Makes the message shown the marked one; a restricted message has its
// release toggled, and a release puts a duplicate into the current room.
void markMessage();
// Puts a duplicate of the marked message into the current room (not Aide).
void insertMessage();
// Posts the text already in curMsg as a note in Aide, or in the current
// room; the note does not count as new for the user who caused it.
void aideNote();
void roomNote();
// Flags new mail waiting in room (the current room by default) in the
// record of the named recipient of curMsg.
void notelogmessage(std::string_view name, int room = -1);

// One less new message in the room when the user is in its current visit
// (the note or copy he just caused is not news to him).
void correctNewCount(int room);

}  // namespace messages
