// The limits on a caller who has not logged in: how many failed logins an
// account or the line takes before it refuses logins for a while, how much
// each failure on a call slows the next answer, and how long a caller may
// stay on line without logging in at all.
//
// They are CONFIG.VEL keywords that etc.tab has no room for: the record
// saved there is byte for byte the one older builds wrote, so these live
// beside it. Each keyword is optional (its default applies when it is
// absent); a full configuration reads them with the rest of the file, and
// a start from the saved tables reads just these from CONFIG.VEL, so they
// take effect at every start.
#pragma once

#include <cstdint>

namespace core {

struct LoginLimits {
  int tries = 5;          // #LOGINTRIES: failures before the lock; 0 never locks
  int delay = 2;          // #LOGINDELAY: seconds before the second failure's answer
  int lock = 600;         // #LOGINLOCK: seconds a lock lasts; 0 never locks
  int unlogLimit = 300;   // #UNLOGLIMIT: seconds on line before a login; 0 no limit
};

// The answer of applyLoginLimit to one keyword line.
enum class LimitKeyword { NotOne, Applied, NoValue };

// Sets the limit args[0] names from args[1] (a decimal number; below 0 is
// 0). NotOne when args[0] is no keyword of these limits.
LimitKeyword applyLoginLimit(int argc, char** args);

// The limits as CONFIG.VEL in the current directory sets them, the others
// at their defaults; nothing is said about the file's other lines. Used at
// a start from the saved tables, which reads no CONFIG.VEL otherwise.
void readLoginLimits();

}  // namespace core
