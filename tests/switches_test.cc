/*
 * Feeds made-up command lines to core::parseSwitches and checks the options, the return code and
 * the console text that come back. The parse helper wraps one call and returns these three
 * together in a Parsed. Where the code is checked, an unknown switch gives 1 and the other lines
 * give -1.
 */
#include "base/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system.h"

namespace {

struct Parsed {
  int code;
  core::StartupOptions opts;
  std::string printed;
};

// Pointers into words are taken after the insert, which may move the strings, and stay valid
// because words is not changed again.
Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "qvel");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  Parsed p;
  core::setConsoleSink([&](std::string_view s) { p.printed += s; });
  p.code = core::parseSwitches(int(argv.size()), argv.data(), p.opts);
  // The sink refers to the local p, so it is removed before p is returned.
  core::setConsoleSink(nullptr);
  return p;
}

}  // namespace

TEST(Switches, BaudRates) {
  Parsed p = parse({"-b", "300"});
  EXPECT_TRUE(p.opts.baudGiven);
  // initialBaud is an index rather than a rate: 300 gives 0 and 19200 gives 5.
  EXPECT_EQ(0, p.opts.initialBaud);
  EXPECT_EQ("Initial baud rate fixed at 300\n", p.printed);

  p = parse({"-b", "19200"});
  EXPECT_EQ(5, p.opts.initialBaud);

  // 38400 is stored as a negative 16-bit entry and never matches.
  for (const char* v : {"38400", "1234", "x"}) {
    p = parse({"-b", v});
    EXPECT_FALSE(p.opts.baudGiven) << v;
    EXPECT_EQ("", p.printed) << v;
  }

  p = parse({"-b"});  // no value: ignored
  EXPECT_EQ(-1, p.code);
  EXPECT_FALSE(p.opts.baudGiven);

  p = parse({"-b", "-c"});  // the value is consumed even when it looks like a switch
  EXPECT_FALSE(p.opts.reconfigure);
}

TEST(Switches, SecondCharacterCaseInsensitiveAndPlainWordsIgnored) {
  // -Verbose counts as V and -DQ as D; the letters that follow are ignored.
  Parsed p = parse({"/C", "x", "-Verbose", "-DQ"});
  EXPECT_EQ(-1, p.code);
  EXPECT_TRUE(p.opts.reconfigure);
  EXPECT_TRUE(p.opts.cronOnly);
  EXPECT_TRUE(p.opts.desqView);
  EXPECT_EQ("DesqView/TopView mode\n", p.printed);
}

TEST(Switches, MemoryCheckToggles) {
  // The second -m turns memoryCheck back off, but debugMode stays on.
  Parsed p = parse({"-m", "-m"});
  EXPECT_TRUE(p.opts.debugMode);
  EXPECT_FALSE(p.opts.memoryCheck);
  p = parse({"-m"});
  EXPECT_TRUE(p.opts.memoryCheck);
}

TEST(Switches, ValuesAndMessages) {
  Parsed p = parse({"-l", "AB;secret", "-u", "Joe Caller", "-p", "12", "-i", "2", "-s", "-e", "-x"});
  EXPECT_EQ("AB;secret", p.opts.autoLoginText);
  EXPECT_EQ("Joe Caller", p.opts.autoLoginName);
  EXPECT_EQ(12, p.opts.outputPacing);
  EXPECT_EQ(2, p.opts.portOverride);
  EXPECT_TRUE(p.opts.doorMode && p.opts.emsOverlays && p.opts.xmsOverlays);
  EXPECT_EQ("Auto-login\nAuto-login Joe Caller\nOutput pacing 12\nShell mode\n", p.printed);
}

TEST(Switches, UnknownSwitchPrintsHelpAndExits1) {
  Parsed p = parse({"-c", "-q"});
  EXPECT_EQ(1, p.code);
  // Position 0 shows that -c printed nothing before the help.
  EXPECT_EQ(0u, p.printed.find("\nUnknown commandline switch '-q'.\nValid DOS command line switches:\n"));
  EXPECT_NE(std::string::npos, p.printed.find("    -x        Use extended memory for overlays (386/486 only!)\n"));
}
