// What the group and the hall administration share: who is acting, how a
// report is formatted, logged and posted in Aide.
#pragma once

#include <string>

#include "rooms/halls.h"

namespace halls::adminDetail {

// The name a report gives for whoever made the change: the user on line,
// else the sysop's account (the console's privileged functions run without
// a login).
std::string actorName();
// The current user's group generations.
GroupGens myGroups();
bool actorIsSysop();
bool actorIsAide();
bool atConsole();

using core::textf;

// Logs the report under category and posts it at once as a note in Aide.
void reportAndNote(const std::string& text, int category);

// Asks for a name of at most 30 characters.
std::string askName(const char* prompt);

}  // namespace halls::adminDetail
