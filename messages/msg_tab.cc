/*
 * Hands out the module state's own table by reference, not a copy.
 */
#include "messages/msg_tab.h"

#include "messages/msg_file.h"

namespace messages {

std::vector<MsgTabEntry>& msgTab() { return state().msgTab; }

}  // namespace messages
