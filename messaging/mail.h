// Private mail: the recipient check that every mail passes before it is
// written (forwarding addresses, node accounts, the board-wide names
// "Sysop" and "Aide", other nodes and the default route), and group mail,
// one copy for each member of a group.
//
// Message entry reaches both through entry::hooks(); installMailHooks
// connects them. The network import uses processMail for arriving mail.
#pragma once

#include <string>

namespace messages {

// Checks that mail to `recipient` (at `node`, which may be empty) can be
// delivered, and resolves it: an alias of the node becomes the node's name;
// mail to a node account becomes mail to "Sysop" at that node; a recipient's
// forwarding address gives `forward`. T and F of curMsg are set. False (the
// caller has been told why) when the mail must not be written.
bool processMail(std::string& recipient, std::string& node, std::string& forward);

// Stores one copy of curMsg for every member of the group but the sender,
// each addressed to that member. Only the sysop may; true when at least one
// copy was stored.
bool massMail(int group);

// Sets message entry's mail hooks to the two above.
void installMailHooks();

}  // namespace messages
