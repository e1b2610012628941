// datefmt: prints the current date and time in the layout given as its
// argument, with the board's own format letters, so that a sysop can try a
// #DATESTAMP before using it and batch files can stamp their output.
//
//   datefmt '%y%b%D %X'    ->  92Feb15 13:52:57   (exit code 17)
//
// The exit code is the number of characters written, line end included,
// modulo 256; 255 when no format was given. The year in Roman numerals (%R)
// is the board's alone: here it gives nothing, like any unknown letter.
#include <cstdio>

#include "base/datetime.h"
#include "base/clock.h"

namespace {

constexpr size_t kMaxText = 79;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 255;
  // The operating system's time as of now: this program keeps no clock.
  time_t now = platform::calendarTime();
  std::string text = core::formatDate(kMaxText, argv[1], now, core::RomanYear::kUnknown);
  int written = std::printf("%s\n", text.c_str());
  return written & 0xFF;
}
