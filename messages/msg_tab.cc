#include "messages/msg_tab.h"

namespace messages {

namespace {
std::vector<MsgTabEntry> gMsgTab;
}

std::vector<MsgTabEntry>& msgTab() { return gMsgTab; }

}  // namespace messages
