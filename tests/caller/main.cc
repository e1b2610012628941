// qvel_caller: a scripted caller on the command line.
//
//   qvel_caller [--raw] [--timeout MS] HOST PORT STEP...
//
// A step is "send:TEXT", "expect:TEXT" or "close"; TEXT takes \r, \n, \t,
// \\ and \xHH. The transcript goes to standard output; the exit code is 0
// when every step succeeded, 1 when an expectation failed, 2 on bad use or
// a refused connection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/caller/caller.h"

namespace {

std::string unescape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s != '\\' || !s[1]) {
      out += *s;
      continue;
    }
    ++s;
    switch (*s) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (std::strlen(s) >= 3) {
          out += char(std::strtol(std::string(s + 1, 2).c_str(), nullptr, 16));
          s += 2;
        }
        break;
      default: out += *s; break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool telnet = true;
  int timeout = 5000;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--raw")) {
      telnet = false;
    } else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) {
      timeout = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "qvel_caller: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: qvel_caller [--raw] [--timeout MS] HOST PORT STEP...\n");
    return 2;
  }
  qvel_test::Caller caller;
  if (!caller.connect(argv[i], uint16_t(std::atoi(argv[i + 1])), telnet)) {
    std::fprintf(stderr, "qvel_caller: cannot connect to %s %s\n", argv[i], argv[i + 1]);
    return 2;
  }
  int rc = 0;
  for (i += 2; i < argc && rc == 0; ++i) {
    const char* step = argv[i];
    if (!std::strncmp(step, "send:", 5)) {
      caller.send(unescape(step + 5));
    } else if (!std::strncmp(step, "expect:", 7)) {
      if (!caller.expect(unescape(step + 7), timeout)) rc = 1;
    } else if (!std::strcmp(step, "close")) {
      caller.close();
    } else {
      std::fprintf(stderr, "qvel_caller: bad step %s\n", step);
      rc = 2;
    }
  }
  std::fputs(caller.transcript().c_str(), stdout);
  return rc;
}
