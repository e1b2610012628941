// Command-line switches. Only the second character of an argument that
// begins with "-" or "/" counts, case-insensitively; other arguments are
// ignored without a word, as they always were.
#include "base/switches.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/system.h"

namespace core {

// The object is built on the first call and lives until exit, so every call hands out the same
// options. parseSwitches writes only to the opts it is given, so a caller may pass a separate
// object.
StartupOptions& startupOptions() {
  static StartupOptions opts;
  return opts;
}

namespace {

void printHelp() {
  static const char* const kHelp[] = {
      "Valid DOS command line switches:\n",
      "    -b baud   Starting baud rate (300-19200)\n",
      "    -c        Read configuration files\n",
      "    -d        DesqView/TopView\n",
      "    -e        Use EMS memory for overlays\n",
      "    -l str    Log in using initials;password in str\n",
      "    -m        Turn on memory check & debug mode\n",
      "    -p num    Set output pacing to num\n",
      "    -s        Run as a shell from another BBS\n",
      "    -u 'name' Log in using specifed user name\n",
      "    -v        Just run cron events\n",
      "    -x        Use extended memory for overlays (386/486 only!)\n",
  };
  for (const char* line : kHelp) consoleText(line);
}

}  // namespace

int parseSwitches(int argc, char** argv, StartupOptions& opts) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument stops here. A lone "-" passes, and its second character is then the
    // terminating NUL, which ends in the unknown-switch branch.
    if (arg[0] != '-' && arg[0] != '/') continue;
    // Null when the switch stands last. A switch that needs a value then leaves its option
    // untouched and prints nothing.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // The cast keeps 8-bit characters non-negative, as tolower requires.
    switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
      case 'b':
        if (!value) break;
        // Steps over the value so that the loop does not read it as a switch. It is taken whatever
        // it looks like: in "-b -d" the "-d" is the rate, and desqView stays false.
        ++i;
        {
          long rate = std::atol(value);
          // The 0 entry ends the search. "-b 2400" stores index 2; a rate not in the table, say
          // 1234, changes nothing and prints nothing.
          for (int k = 0; kBaudTable[k] != 0; ++k) {
            if (int32_t(kBaudTable[k]) == int32_t(rate)) {
              opts.initialBaud = k;
              // Tells "-b 300", which is index 0, from no -b at all.
              opts.baudGiven = true;
              consolePrintf("Initial baud rate fixed at %ld\n", rate);
              break;
            }
          }
        }
        break;
      case 'c':
        opts.reconfigure = true;
        break;
      case 'd':
        opts.desqView = true;
        consoleText("DesqView/TopView mode\n");
        break;
      case 'e':
        // No overlays on this platform: the switch only records itself.
        opts.emsOverlays = true;
        break;
      case 'i':
        if (!value) break;
        ++i;
        opts.portOverride = int16_t(std::atoi(value));
        break;
      case 'l':
        if (!value) break;
        ++i;
        opts.autoLoginText = value;
        consoleText("Auto-login\n");
        break;
      case 'm':
        opts.debugMode = true;
        // Toggles while debugMode only ever turns on: "-m -m" leaves memoryCheck as it was but
        // debugMode true.
        opts.memoryCheck = !opts.memoryCheck;
        break;
      case 'p':
        if (!value) break;
        ++i;
        opts.outputPacing = int16_t(std::atoi(value));
        consolePrintf("Output pacing %d\n", opts.outputPacing);
        break;
      case 's':
        consoleText("Shell mode\n");
        opts.doorMode = true;
        break;
      case 'u':
        if (!value) break;
        ++i;
        opts.autoLoginName = value;
        consolePrintf("Auto-login %s\n", value);
        break;
      case 'v':
        opts.cronOnly = true;
        break;
      case 'x':
        opts.xmsOverlays = true;
        break;
      default:
        // Parsing ends here, but options set by earlier switches stay set in opts.
        consolePrintf("\nUnknown commandline switch '%s'.\n", arg);
        printHelp();
        return 1;
    }
  }
  return -1;
}

}  // namespace core
