// The system log and the pending aide message.
//
// The trap file (#TRAP_FILE) gets one dated line per event whose category
// #TRAP switches on; it is opened at start-up and stays open for the run.
//
// An aide message is text that an operation collects while it runs, in
// aidemsg.tmp in #TEMPPATH, and that is posted at the end as one message in
// the Aide room. The message ring is not this module's: the composed note is
// handed to a poster that the messages module installs (setAidePoster).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// The note postAideMessage hands on: author (#NODENAME), room, text.
struct AideNote {
  std::string author;
  int room = 0;
  std::string text;
};
using AidePoster = std::function<void(const AideNote&)>;
// The messages module stores the note with appendMessage/registerMessage.
// Until one is installed, notes are shown on the console so none is lost.
void setAidePoster(AidePoster poster);

// The name of the current room when a user is logged in, empty otherwise;
// changeDir's note names the room. Filled in by the rooms module.
void setLoggedInRoomSource(std::function<std::string()> source);
std::string loggedInRoomName();

namespace syslog {
struct State {
  std::FILE* trapFile = nullptr;
  std::FILE* aideFile = nullptr;
  bool aideSuspended = false;  // closed for a child program, still pending
};
State& state();
// Closes what is open and starts from State{} (tests).
void resetState();
}  // namespace syslog

// Opens #TRAP_FILE for appending; false (and no log lines) when it cannot.
bool openTrapFile();
void closeTrapFile();

// The stamp of a trap line: "%y%b%D %X", at most 19 characters.
std::string trapStamp(time_t when = 0);

// Appends "stamp:  text" to the trap file when #TRAP[category] is on.
void logLine(std::string_view text, int category);

// Appends formatted text to the pending aide message, opening aidemsg.tmp
// first when none is pending. Callers put their own line breaks.
void aideMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Posts the pending aide message in Aide (texts under 10 characters are
// dropped) and removes the file. Nothing when none is pending.
void postAideMessage();
// Drops the pending aide message and its file.
void discardAideMessage();
// True while an aide message is being collected.
bool aideMessagePending();
// A child program must not inherit the open file: the runner closes it
// before the run and reopens it for appending afterwards.
void suspendAideFile();
void resumeAideFile();

// The path of aidemsg.tmp: #TEMPPATH joined with the name.
std::string aideFilePath();

}  // namespace core
