// The keyword table of CONFIG.VEL: for each keyword its kind of value, its
// limit and message, and where it lands in the ConfigRecord. The table order
// is the order of the "can not find" report.
#pragma once

#include <cstddef>
#include <string>

#include "base/config_record.h"

namespace core {

enum class ValueKind { Any, Switch, Number, Hex, Real, Text, TrapList, UserList };

// A keyword's value, already converted every way the table may want it.
struct ConfigValue {
  std::string text;      // the first argument (a path is already resolved)
  long number = 0;       // decimal conversion
  bool hexOk = false;
  unsigned long hex = 0;
  bool realOk = false;
  float real = 0;
};

struct ConfigKeyword {
  const char* name;
  ValueKind kind;
  bool sizing;             // sizes a table: taken only during a full configuration
  bool path;               // a path: a relative one is taken from the start directory
  size_t limit;            // text: most characters allowed
  const char* invalid;     // text too long, or the value refused
  // Stores the value; returns false when the value is refused.
  bool (*apply)(ConfigRecord& c, const ConfigValue& v);
};

extern const ConfigKeyword kConfigKeywordTable[];
extern const size_t kConfigKeywordCount;

// Index in the table of a keyword (case ignored), -1 when unknown.
int findConfigKeyword(const char* name);

}  // namespace core
