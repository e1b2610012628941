// Three console-side functions of the sysop's daily work: the system status
// display (the Read menu's S, for everyone, with more lines for aides and
// the sysop), the alert on the console once the line has been made busy at
// the sysop's request, and the dial-out terminal, a plain terminal through
// the modem from which a network exchange can also be run by hand.
//
// They keep no state of their own; they read the counters of the modules
// that own them. The accounting's free-time switch, the network exchange
// and the sysop's shell come through terminal::console::hooks().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/config_record.h"
#include "base/switches.h"
#include "messages/msg_tab.h"

namespace core {

void statusDisplay();
void systemAvailable();
void dialOutTerminal();

constexpr int kAvailableRings = 120;
constexpr int kAvailableRingMs = 800;
// Free memory below this is shown in the warning colour.
constexpr unsigned long kLowMemory = 180000;

// The kinds of the messages in the first `count` slots of the table;
// `moderated` is left 0 here: the table keeps that count itself
// (messages::State::moderatedCount).
struct MessageCounts {
  long publicMsgs = 0, privateMsgs = 0, moderated = 0, groupOnly = 0, problem = 0;
};
MessageCounts countMessages(const messages::MsgTabRing& tab, size_t count);
// The average length of a stored message: the whole file over the messages
// in it once it has wrapped, else the write position over the messages
// written; 0 while there is nothing to divide by.
long averageMessageLength(const ConfigRecord& c);
// The texts of the start-up options in effect, one after the other.
std::string startupOptionsText(const StartupOptions& o);

}  // namespace core
