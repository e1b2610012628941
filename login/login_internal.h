// Helpers shared by the files of the login module (login, new users,
// logout, displays, options); not for other modules.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace users {

// The sysop uses the board at the keyboard.
bool atConsole();
// The board runs and someone is there: a caller with carrier or the console.
bool callUp();
// A help file through the help hook.
void helpFile(const char* name);
// Names compared ignoring case.
bool sameText(std::string_view a, std::string_view b);
// Hang up on a caller who may not stay, re-initialise the modem, and in
// shell mode end the program.
void refuseCall();
// A time in the #VDATESTAMP format.
std::string vDate(time_t when);

}  // namespace users
