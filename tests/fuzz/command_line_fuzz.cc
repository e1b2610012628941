// The command line: the input's NUL-separated words are the arguments of
// qvel after its name, parsed as at the start; an auto-login that they ask
// for (-l initials;password, -u name) is then made on the demo board, as
// the start does before the command loop. The first word is also the
// layout datefmt is given, formatted for a fixed time with and without the
// Roman year.
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/switches.h"
#include "tests/fuzz/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"qvel"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  core::StartupOptions opts;
  fuzz::freshCore();
  try {
    int code = core::parseSwitches(int(words.size()), argv.data(), opts);
    if (code != -1 && code != 1) std::abort();
    if (opts.baudGiven && (opts.initialBaud < 0 || opts.initialBaud > 6)) std::abort();
    if (code == -1 && (!opts.autoLoginText.empty() || !opts.autoLoginName.empty())) {
      // Only a login needs the board; the rest runs without it.
      fuzz::board([] {
        users::installLoginSeams();
        users::createUser("Ann Smith", "as", "secret1");
      });
      users::installLoginSeams();
      users::autoLogin(opts);
    }
    for (core::RomanYear roman : {core::RomanYear::kShown, core::RomanYear::kUnknown}) {
      std::string text = core::formatDate(79, words.size() > 1 ? words[1].c_str() : "", 700000000, roman);
      if (text.size() > 79) std::abort();
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
