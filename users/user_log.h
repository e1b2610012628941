// The user log: reading and writing LOG.DAT records, the copy between the
// current user's record and the call variables, and the lookups of a user by
// name and by initials and password, all through the log table.
//
// Every slot handled here comes from logTab, so a failed read or write of
// LOG.DAT means the file is damaged or the disk failed: it ends the program
// through the crash report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "users/log_record.h"
#include "users/log_tab.h"

namespace users {

// LOG.DAT in the home directory (#HOMEPATH).
std::string logDatPath();
// Opens LOG.DAT for update; with create, makes a new empty one in its place
// (mode 0600: it holds the password hashes). path: the file to open instead,
// as the configuration does while it creates LOG.DAT under another name.
// False when that fails (the caller reports it).
bool openLogFile(bool create = false, const std::string& path = logDatPath());
void closeLogFile();

void getLog(LogRecord& buf, int slot);
void putLog(const LogRecord& buf, int slot);
void saveCurUser();
void varsToLog();
void logToVars();

// The number of usable logTab entries (MAXLOGTAB, or fewer if the table is
// smaller).
int logTabSize();

// The logTab entry a record gives: hashes only for a live account.
LogTabEntry tabEntryFor(const LogRecord& rec, int slot);

// logTab index of the account of that name (case ignored), or -1. An empty
// name is nobody's, although free slots have an empty name.
int findUser(std::string_view name);
// findUser, then the record into buf; the slot or -1.
int findUserRecord(std::string_view name, LogRecord& buf);

// logTab index of the live account other than skipSlot whose initials
// (case ignored) and password both match, or -1. Reads the candidates that
// have the initials' hash into otherUser.
int findByPassword(std::string_view initials, std::string_view password, int skipSlot = -1);

// The LOG.DAT slots of the live accounts with these initials (case
// ignored), whatever their passwords.
std::vector<int> slotsWithInitials(std::string_view initials);

// A password that may not be chosen: shorter than 2 characters, or already
// the password of another live account with the same initials (login could
// not tell the two apart). selfSlot is the account choosing it, or -1.
bool poorPassword(std::string_view initials, std::string_view password, int selfSlot = -1);

// Stores the hash of a typed password in the record (never the password).
void setPassword(LogRecord& rec, std::string_view clear);

// The login check. On success the account's record is in curUser,
// curUserSlot and curUserTabIdx name it, and the index is returned; a clear
// password of an old installation has then been replaced by its hash in
// LOG.DAT and logTab. -1 when nobody matches.
int checkLogin(std::string_view initials, std::string_view password);

// Makes the current user (at logTab index i) entry 0, moving the entries
// above him down by one; remembers i in callersSince.
void moveToFront(int i);

}  // namespace users
