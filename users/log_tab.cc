#include "users/log_tab.h"

namespace users {

namespace {
std::vector<LogTabEntry> gLogTab;
}

std::vector<LogTabEntry>& logTab() { return gLogTab; }

}  // namespace users
