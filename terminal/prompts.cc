// The prompts of the input layer: a line with editing and the password echo
// rules, a number within bounds, and yes/no/abort.
#include <cstdlib>

#include "base/signals.h"
#include "base/system.h"
#include "base/text.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/settings.h"

namespace terminal {

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
// A caller who keeps typing past the end of a field this often in one
// prompt is taken to be line noise or a robot, and is hung up.
constexpr int kMaxOverflows = 15;

void showPrompt(const std::string& text) {
  input::state().lastPromptText = text;
  colourPrintf('2', "%s", text.c_str());
  userPrintf(" ");
  input::state().promptState = PROMPT_LINE;
}

// The digit echoed in place of a password character tells the position of
// the character, modulo 10.
void stepDigit(int delta) {
  uint8_t& e = output::state().echoChar;
  if (e < '0' || e > '9') return;
  e = uint8_t('0' + (e - '0' + delta + 10) % 10);
}

}  // namespace

bool callGoesOn() {
  const carrier::State& c = carrier::state();
  // A loop that asks this between keys sees the board's end at once.
  core::applyShutdownRequest();
  return !core::state().exitRequest && (c.haveCarrier || c.onConsole);
}

std::string askString(std::string_view prompt, int maxLen, bool helpOnQuestion, bool echo,
                      std::string_view deflt, bool printableOnly) {
  output::State& o = output::state();
  const core::ConfigRecord& cfg = core::cfg();
  o.outputState = OUT_NOSTOP;
  if (!prompt.empty()) {
    newLine();
    std::string text = "Please enter " + std::string(prompt);
    if (!deflt.empty()) text += " [" + std::string(deflt) + "]";
    showPrompt(text + ":");
  } else {
    userPrintf(": ");
  }

  uint8_t savedEcho = o.echoMode;
  if (!echo) {
    if (cfg.noPwEcho == 0) {
      o.echoMode = ECHO_CALLER;
    } else {
      o.echoMode = ECHO_NONE;
      o.echoChar = cfg.noPwEcho == 1 ? 0 : cfg.noPwEcho;
    }
  }
  // Nothing at all is shown for the characters typed.
  const bool hidden = !echo && cfg.noPwEcho == 1;

  std::string buf;
  int overflows = 0;
  if (maxLen < 1) maxLen = 1;
  while (callGoesOn() && int(buf.size()) < maxLen) {
    int c = getChar();
    if (c == '\n') break;
    o.outputState = OUT_NORMAL;
    if (c == 0) continue;   // nothing usable arrived; the loop test decides
    if (c == kBackspace) {
      if (buf.empty()) {
        if (!hidden) putChar(' ');
        putChar(kBell);
        keyChangedNothing();
        continue;
      }
      if (uint8_t(buf.back()) == kTab && !hidden) {
        while ((o.outColumn - 1) % 8 != 0) eraseChar();
      }
      buf.pop_back();
      stepDigit(-1);
      continue;
    }
    if (c == kCtrlA) {
      if (!settings().termAnsi || printableOnly || !echo) {
        putChar(kBell);
        keyChangedNothing();
        continue;
      }
      uint8_t se = o.echoMode, sc = o.echoChar;
      o.echoMode = ECHO_NONE;
      o.echoChar = 0;
      int code = getChar();
      o.echoMode = se;
      o.echoChar = sc;
      if (code == 0) continue;
      setColour(char(code));
      buf += char(kCtrlA);
      buf += char(code);
    } else {
      if (printableOnly && (c < 0x20 || c > 0x7E)) {
        keyChangedNothing();
        continue;
      }
      buf += char(c);
      stepDigit(1);
    }
    if (int(buf.size()) >= maxLen) {
      buf.pop_back();
      putChar(kBell);
      if (!hidden) eraseChar();
      stepDigit(-1);
      keyChangedNothing();
      if (++overflows > kMaxOverflows && !carrier::state().onConsole) {
        // Ended here, and at once: a caller the modem answers after the
        // hang-up would otherwise have his RING and CONNECT read into this
        // prompt, overflow it again and be hung up in turn.
        callHungUp();
      }
    }
    if (helpOnQuestion && !buf.empty() && buf[0] == '?') {
      newLine();
      break;
    }
  }

  o.echoMode = savedEcho;
  o.echoChar = 0;
  if (buf.empty() && !deflt.empty()) buf = std::string(deflt.substr(0, size_t(maxLen - 1)));
  input::state().promptState = PROMPT_NONE;
  return buf;
}

std::string askStringQuery(std::string_view prompt, int maxLen, bool helpOnQuestion, bool echo,
                           std::string_view deflt) {
  return askString(prompt, maxLen, helpOnQuestion, echo, deflt, false);
}

std::string askCleanString(std::string_view prompt, int maxLen, bool echo) {
  return core::normalizedText(askStringQuery(prompt, maxLen, false, echo, ""));
}

int32_t askNumber(std::string_view prompt, int32_t low, int32_t high, int32_t deflt) {
  std::string deflText = deflt == -1 ? std::string() : std::to_string(deflt);
  for (;;) {
    std::string text = askStringQuery(prompt, 20, false, true, deflText);
    long value = std::strtol(text.c_str(), nullptr, 10);
    int32_t v = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
    if (v < low) {
      userPrintf("Sorry, must be at least %ld\n", long(low));
    } else if (v > high) {
      userPrintf("Sorry, must be no more than %ld\n", long(high));
    } else {
      return v;
    }
    if (!callGoesOn()) return v;
  }
}

int askYesNo(std::string_view question, int mode) {
  static const char* const kSuffix[] = {"(Y/N)[N]:", "(Y/N)[Y]:", "(Y/N/A)[A]:", "(Y/N/A)[N]:",
                                        "(Y/N/A)[Y]:"};
  static const char kDefault[] = {'N', 'Y', 'A', 'N', 'Y'};
  if (mode < 0 || mode > 4) mode = 0;
  output::State& o = output::state();
  newLine();
  o.outputState = OUT_NOSTOP;
  showPrompt(std::string(question) + "? " + kSuffix[mode]);

  int answer = -1;
  while (answer < 0 && callGoesOn()) {
    uint8_t saved = o.echoMode;
    o.echoMode = ECHO_NONE;
    int c = getChar();
    o.echoMode = saved;
    if (c == '\n' || c == '\r') c = kDefault[mode];
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c == 'Y') {
      userPrintf("Yes");
      answer = 1;
    } else if (c == 'N') {
      userPrintf("No");
      answer = 0;
    } else if (c == 'A' && mode >= 2) {
      userPrintf("Abort");
      answer = 2;
    } else {
      if (c != 0) keyChangedNothing();
      continue;
    }
    newLine();
  }
  o.outputState = OUT_NORMAL;
  input::state().promptState = PROMPT_NONE;
  return answer;
}

}  // namespace terminal
