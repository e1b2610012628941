// The command line of the board: switches, their messages and the help text.
#pragma once

#include <cstdint>
#include <string>

namespace core {

struct StartupOptions {
  std::string autoLoginText;  // -l: initials;password
  std::string autoLoginName;  // -u: a user name
  int32_t initialBaud = 0;              // -b: index into kBaudTable
  bool baudGiven = false;
  int16_t portOverride = 0;             // -i: replaces #MDATA; 0 = none
  int16_t outputPacing = 0;             // -p: milliseconds after each character
  bool desqView = false;                // -d
  bool doorMode = false;                // -s
  bool emsOverlays = false;             // -e
  bool xmsOverlays = false;             // -x
  bool cronOnly = false;                // -v
  bool memoryCheck = false;             // -m, toggled by each -m
  bool debugMode = false;               // -m
  bool reconfigure = false;             // -c
};

// The rates of #INIT_BAUD and -b, 16-bit signed as they were stored: the last
// one, 38400, reads as -27136 and so never matches a -b argument.
inline constexpr int16_t kBaudTable[] = {300, 1200, 2400, 4800, 9600, 19200, int16_t(38400), 0};

// Parses the switches left to right, printing their messages. Returns -1 to
// go on, or the exit code after an unknown switch (its message and the help
// text printed).
int parseSwitches(int argc, char** argv, StartupOptions& opts);

StartupOptions& startupOptions();

}  // namespace core
