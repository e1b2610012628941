// Messages on their way between nodes: the network form of a message, the
// routing of mail into a node's outgoing mail file, the export of a room's
// messages for a node, and the incorporation of the files a node sent.
//
// A network file is a run of messages in network form, one after another
// (docs/formats.md, "Network message files"). Every message goes through
// curMsg, as everywhere else: writeNetMessage writes it, readNetMessage
// fills it. Network files come from outside, so reading is bounded in every
// value and skips bytes it cannot use; nothing in such a file can make the
// board crash or lose a message already stored.
//
// The exchange itself (which file is sent when) is not this module's: it
// calls exportRoom for each room a node asks for and incorporate after the
// files have arrived, with the node in netNode and its account logged in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace network {

// What incorporation counts, for the status display and the node's logout.
struct ImportCounts {
  int stored = 0;
  int expired = 0;
  int duplicate = 0;
  int nonNumeric = 0;     // number field not starting with a digit
  int unmapped = 0;       // group-only, no #GROUP line and no default group
  int passedOn = 0;       // mail for another node, sent on
  int bounced = 0;        // mail sent back to its author's node
};

namespace netmsg {
struct State {                  // the reset values live here and nowhere else
  ImportCounts last;            // the counts of the last importFile
  int totalExpired = 0;         // of the last incorporate, for the status display
  int totalDuplicate = 0;
  // The group received messages of a group without a mapping go to
  // (#DEFAULT_GROUP of EXTERNAL.VEL); empty: such messages are rejected.
  std::function<std::string()> defaultGroupSource;
};
State& state();
void resetState();
}  // namespace netmsg

// Where the default group comes from (the reader of EXTERNAL.VEL).
void setDefaultGroupSource(std::function<std::string()> source);

// Appends curMsg in network form. Fills an empty D (now), an empty O and o
// (this node), an empty S (the number) and adds this node to P, all in
// curMsg as well. False when the file could not be written.
bool writeNetMessage(std::FILE* f);
// Reads the next message into curMsg; false at the end of the file (a
// message cut off by the end is not returned). Empty O, o, S and P take
// their defaults from netNode.
bool readNetMessage(std::FILE* f);

// Appends the mail in curMsg (Z set) to the outgoing mail file of the node
// its route goes to. False, with a note in the pending aide message and
// netError set, when no route is found or the path is circular; false when
// the mail file cannot be written. netNode is left as it was.
bool routeMail();
// saveMessage's check of a mail for another node: routes it now. Notes go
// to Aide at once unless an exchange is collecting them.
void checkMailRoute();

// Whether the room may be sent to the node whose account is the current user.
bool canNodeSee(int room);
// Appends the room's messages that are new for the node to the file in
// #TEMPPATH (nothing when it cannot be opened).
void exportRoom(int room, const std::string& fileName);
// Appends one message (following duplicates) to the open file.
void exportMessage(uint32_t number, std::FILE* f);

// Incorporates one received file of #TEMPPATH into room `room` (mail always
// into Mail); the number of messages stored, -1 when the file cannot be
// opened. The counts are in netmsg::state().last.
int importFile(int room, const std::string& fileName, const std::string& localName,
               const std::string& remoteName);
// Incorporates every received file of the exchange with netNode, prints the
// table, removes the files and posts what went wrong in Aide. After a broken
// exchange (complete false) the rooms whose file never came are passed over
// without a note: the node did not fail to send them, the line did.
void incorporate(bool complete = true);

// Connects saveMessage's route check and the logout's exchange counts to
// this module.
void installNetMessageHooks();

// Pure helpers.
// The path after this node has added itself: overflow is set (and the path
// returned unchanged) when it would reach 255 characters.
std::string grownPath(const std::string& path, const std::string& nodeName, bool& overflow);
// Removes colour codes (Ctrl-A and the character after it).
std::string withoutColours(const std::string& s);

}  // namespace network
