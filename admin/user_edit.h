// The sysop's user edit screen: another user's (or his own) name, title,
// surname and privileges, edited on a copy of the record in otherUser and
// written back to LOG.DAT only when the sysop saves. The menus check who may
// call it.
#pragma once

#include <string>
#include <string_view>

namespace users {

// The edit screen for the user of that name (case ignored).
void editUser(std::string_view name);
// Asks "who" and edits that user.
void editUserAsk();

// The log line of a save: "<name> has:" and the flags the record has set.
struct LogRecord;
std::string editLogLine(std::string_view typedName, const LogRecord& rec);

// Verification of new users reaches the editor from here.
void installUserEditHooks();

}  // namespace users
