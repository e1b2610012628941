// The log table rebuild and the clearing of a new LOG.DAT.
#include "users/log_build.h"

#include <algorithm>

#include "base/system.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

LogTabBuild buildLogTab(const std::vector<LogRecord>& records) {
  LogTabBuild out;
  out.entries.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const LogRecord& r = records[i];
    // The highest number is taken over every record, free slots included, so callCount never falls
    // below a number still stored in the file.
    out.callCount = std::max(out.callCount, r.callNumber);
    if (r.inUse) ++out.valid;
    out.entries.push_back(tabEntryFor(r, int(i)));
  }
  // Stability is what keeps equal call numbers in slot order: used slots 0, 1, 2 with calls 5, 9,
  // 9 come out as slots 1, 2, 0.
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const LogTabEntry& a, const LogTabEntry& b) {
                     // Call numbers are compared only between two free or two used entries; a free
                     // slot sorts last even if its record still holds a high number.
                     if ((a.nameHash == 0) != (b.nameHash == 0)) return b.nameHash == 0;
                     return a.callNumber > b.callNumber;
                   });
  return out;
}

namespace {

// The table keeps at least MAXLOGTAB entries whatever was allocated before.
void sizeTable() {
  // A negative setting counts as zero; the table only ever grows here.
  size_t want = size_t(std::max<int>(core::cfg().maxLogTab, 0));
  if (state().logTab.size() < want) state().logTab.resize(want);
}

}  // namespace

void rebuildLogTab() {
  core::consolePrintf("Building log table ");
  const int n = std::max<int>(core::cfg().maxLogTab, 0);
  std::vector<LogRecord> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    core::consolePrintf("log#%3d\r", i);
    // curUser serves as the read buffer, so it does not keep the user it held before.
    getLog(state().curUser, i);
    records[size_t(i)] = state().curUser;
  }
  LogTabBuild built = buildLogTab(records);
  // Must come before the copy, which writes n entries and cannot lengthen the table.
  sizeTable();
  auto end = std::copy(built.entries.begin(), built.entries.end(), state().logTab.begin());
  std::fill(end, state().logTab.end(), LogTabEntry{});
  core::cfg().callCount = built.callCount;
  core::consolePrintf("%lu calls.\n", (unsigned long)built.callCount);
  core::consolePrintf("%d valid log entries.\n", built.valid);
}

void clearLogFile() {
  const int n = std::max<int>(core::cfg().maxLogTab, 0);
  sizeTable();
  const LogRecord blank;
  core::consolePrintf("MAXLOGTAB=%d\n", n);
  for (int i = 0; i < n; ++i) {
    core::consolePrintf("Clearing log entry %3d\r", i);
    putLog(blank, i);
    state().logTab[size_t(i)] = tabEntryFor(blank, i);
  }
}

}  // namespace users
