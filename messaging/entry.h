// Message entry and the line editor: gathering a message's addressing,
// the built-in line editor with its Entry command menu, storing the result
// in MSG.DAT, and the same editor over a plain text file.
//
// A message is built in curMsg (messages/msg_file.h). The caller chooses the
// entry modes in entry::state() before enterMessage and clears them after
// (clearEntryModes); replyToMessage is the read loop's way in. Abort keeps a
// copy of the message in abortedMsg until Old-message takes it back.
//
// What this needs from modules built elsewhere (recipient checks and group
// mail, mail routes, external editors, help files) comes through
// entry::hooks(). An unset mail hook falls back to local delivery: "Sysop"
// and the users of this board. Without an editor table no key selects an
// external editor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/config_record.h"
#include "messages/msg_record.h"

namespace messages {

struct ExternalEditor {
  std::string name;          // its first letter, lower case, selects it
  std::string command;       // the command template
  bool localOnly = false;    // only for the sysop at the console
};

namespace entry {
struct State {                       // the reset values live here and nowhere else
  // Entry modes, set by the Enter menu or the read loop for one entry.
  bool mailMode = false;
  bool groupMode = false;
  bool fileMode = false;
  bool oldMode = false;
  bool replying = false;
  MessageRecord abortedMsg;          // curMsg as Abort left it
  bool haveAborted = false;
  // Messages the user entered in each room during this call (the Enter
  // menu's per-room limit); replies are not counted.
  std::array<uint16_t, core::MAXROOMS> roomEntries{};
};
State& state();
void resetState();

struct Hooks {
  // Checks and resolves a recipient; may change the node and set the
  // forwarding name. Sets T (and F) of curMsg. Unset: local delivery.
  std::function<bool(std::string& recipient, std::string& node, std::string& forward)> processMail;
  // One copy of curMsg for each member of the group; true when one was stored.
  std::function<bool(int group)> massMail;
  // The route of mail for the node in Z of curMsg, checked as it is saved.
  std::function<void()> checkMailRoute;
  // The new-mail flag of a recipient. Unset: notelogmessage.
  std::function<void(const std::string& name)> noteMail;
  // A help file of #HELPPATH by base name ("entry", "edit", "ansi").
  // Unset: files::showHelpFile.
  std::function<void(const char* name)> helpFile;
  // The external editor selected by a lower-case key, or nullptr.
  std::function<const ExternalEditor*(int key)> findEditor;
  // Runs an editor's command template through the door interface with the
  // file argument "message.apl", leaving message.apl alone (the door files
  // neither post nor delete it); called with #APPLICATION current.
  std::function<void(const std::string& command, const std::string& file)> runEditor;
};
Hooks& hooks();
}  // namespace entry

// A help file of the entry and the editor by base name ("entry", "edit",
// "ansi"): through the helpFile hook, else from #HELPPATH.
void showEntryHelp(const char* name);

// The limit the editor works with: #MAXTEXT, within the message buffer.
int maxText();

// The entry modes off (the Enter menu's start and end).
void clearEntryModes();

// The whole entry dialogue with the modes set; true when a message was stored.
bool enterMessage();
// The read loop's Respond: a private answer to the message in curMsg.
bool replyToMessage();
// Banner, header and the line editor on the text of curMsg; true to save.
bool enterText();
// The entry header line: date, author, recipient, node, forwarding, group.
void printEntryHeader();
// Finishes curMsg and stores it.
void saveMessage();

// The line editor on buf, which may grow to `size` characters. prefilled
// keeps the text already in buf (an old message, a file) to continue it.
bool lineEditor(std::string& buf, size_t size, bool prefilled = false);
// One command of the Entry command menu: 1 save, 0 leave, -1 continue.
int editCommand(std::string& buf, size_t size);
// One find and replace; ask: each match is offered, from the end backwards.
void findReplace(std::string& buf, size_t size, bool ask);
void wordCount(std::string_view buf);
// Edits a text file with the line editor; true when the file was written.
bool editFile(const std::string& path);

// The editor run on a private message to the sysop, with the text limit
// given (the new-user questionnaire); the text when it was saved.
std::string newUserMessage(int textLimit);

// Pure helpers, exposed for tests.
// At least 90 percent of the letters are capitals (and there is one).
bool mostlyCapitals(std::string_view text);
// Sentence case: capitals after ".", "?", "!" and at the start, a lone "i"
// as "I". Colour codes are left as they are.
void sentenceCase(std::string& text);
// A character from 0x21 to 0x7E anywhere.
bool hasPrintable(std::string_view text);
struct WordCounts {
  int lines = 0, words = 0, characters = 0;
};
WordCounts countWords(std::string_view text);
// The start of the last match of pattern (case ignored) that begins before
// `before`, or npos.
size_t findBackwards(std::string_view text, std::string_view pattern, size_t before);

}  // namespace messages
