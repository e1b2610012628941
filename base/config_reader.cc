// The reader of CONFIG.VEL, the fatal configuration exit and the path check.
#include "base/config_reader.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/config_keywords.h"
#include "base/crash.h"
#include "base/system.h"
#include "base/text.h"

namespace core {

namespace {

// Names of the #TRAP categories by index; 0 is ALL, 15 has no name.
constexpr const char* kTrapNames[kTrapCategories] = {
    "ALL", "CARRIER", "LOGIN", "NEWROOM", "PROBLEM_USER", "CHAT", "PASSWORD", "AIDE",
    "SYSOP", "UPLOAD", "DOWNLOAD", "ERROR", "NETWORK", "ACCOUNT", "APPLIC", nullptr};

constexpr const char* kUserNames[kUserDefaults] = {"PROBLEM_USER", "PERMANENT", "NO_ACCOUNTING",
                                                   "NETWORK", "NO_MAIL"};

void applyTrap(ConfigRecord& c, int argc, char** args) {
  for (int i = 1; i < argc; ++i) {
    const char* a = args[i];
    bool on = a[0] != '!';
    const char* name = on ? a : a + 1;
    if (sameWord(name, "ALL")) {
      c.trap.fill(on ? 1 : 0);
      continue;
    }
    bool known = false;
    for (int t = 1; t < kTrapCategories; ++t)
      if (kTrapNames[t] != nullptr && sameWord(name, kTrapNames[t])) {
        c.trap[size_t(t)] = on ? 1 : 0;
        known = true;
      }
    if (!known) {
      consolePrintf("%s - Warning:", kConfigFile);
      consolePrintf(" Unknown #TRAP parameter %s ", a);
      consoleText("\n");
    }
  }
}

void applyUser(ConfigRecord& c, int argc, char** args) {
  c.user.fill(0);
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (int u = 0; u < kUserDefaults; ++u)
      if (sameWord(args[i], kUserNames[u])) {
        c.user[size_t(u)] = 1;
        known = true;
      }
    if (!known) {
      consolePrintf("%s - Warning: Unknown #USER parameter %s ", kConfigFile, args[i]);
      consoleText("\n");
    }
  }
}

// A configured path as it is kept: relative ones from the start directory,
// without a leading "./" that would only lengthen it.
std::string configuredPath(std::string p) {
  if (p == ".") return state().startDir.empty() ? p : state().startDir;
  while (p.size() > 2 && p[0] == '.' && p[1] == '/') p.erase(0, 2);
  return resolvePath(p);
}

ConfigValue convert(const char* text) {
  ConfigValue v;
  v.text = text;
  v.number = decimalValue(text);
  char* end = nullptr;
  v.hex = std::strtoul(text, &end, 16);
  v.hexOk = end != text;
  v.real = std::strtof(text, &end);
  v.realOk = end != text;
  return v;
}

bool gCheckPathFailed = false;

[[noreturn]] void noValue(int lineNo, const char* keyword) {
  char msg[160];
  std::snprintf(msg, sizeof msg, "%s (%d) ERROR: no value for %s keyword!", kConfigFile, lineNo,
                keyword);
  configError(msg);
}

// A message longer than MSG.DAT would run round the ring over its own start
// and be gone while the caller is told it was saved. #MAXTEXT is lowered to
// what the ring holds, so that a board whose sysop only grew one of the two
// still starts; a ring too small for any message is refused.
void fitTextToRing(ConfigRecord& c) {
  const int text = messageTextLimit(c.maxText);
  const int ring = ringTextLimit(c.messageK);
  if (text <= ring) return;
  if (ring <= kMaxTextUnset) {
    const int least = (kMessageOverheadMax - 1 + kMaxTextUnset) / 1024 + 1;
    configError(textf("#MESSAGEK %d is too small: MSG.DAT cannot hold a message of #MAXTEXT "
                      "%d (#MESSAGEK %d or more is needed)",
                      int(uint16_t(c.messageK)), text, least));
  }
  consolePrintf("%s : Warning: #MAXTEXT %d is more than MSG.DAT of #MESSAGEK %d holds; "
                "#MAXTEXT set to %d\n",
                kConfigFile, text, int(uint16_t(c.messageK)), ring);
  c.maxText = int16_t(ring);
}

}  // namespace

bool sameWord(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

long decimalValue(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    n = n > (LONG_MAX - 9) / 10 ? LONG_MAX : n * 10 + (*p - '0');
  return negative ? -n : n;
}

int readVelKeywordLine(std::FILE* f, char (&buf)[kVelLineBytes + 1], char* (&args)[kMaxArgs]) {
  while (readVelLine(f, buf)) {
    if (buf[0] != '#') continue;
    int argc = splitArgs(args, buf);
    if (argc > 0) return argc;
  }
  return 0;
}

bool readVelLine(std::FILE* f, char (&buf)[kVelLineBytes + 1]) {
  if (std::fgets(buf, int(kVelLineBytes), f) == nullptr) return false;
  size_t n = std::strlen(buf);
  if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
    buf[n - 2] = '\n';
    buf[n - 1] = '\0';
  }
  return true;
}

void configError(const std::string& text) {
  if (!text.empty()) {
    consoleText(text);
    consoleText("\n");
  }
  consoleText("Fatal configuration error. Aborting.\n");
  if (fatalExitHook()) fatalExitHook()(7, text);
  std::exit(7);
}

void checkPath(const std::string& path) {
  if (changeDir(path) == 1 || gCheckPathFailed) return;
  gCheckPathFailed = true;
  systemCrash("config", __LINE__, "No path " + path);
}

void readConfig(bool resize) {
  std::array<bool, kConfigKeywords> seen{};
  if (state().startDir.empty()) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) state().startDir = cwd;
  }

  std::FILE* f = std::fopen(kConfigFile, "r");
  if (f == nullptr) {
    consolePrintf("Can't find %s!\n", kConfigFile);
    std::exit(3);
  }

  ConfigRecord& c = cfg();
  // A limit whose line was taken out goes back to its default.
  loginLimits() = LoginLimits{};
  char line[kVelLineBytes + 1];
  char* args[kMaxArgs];
  for (int lineNo = 1; readVelLine(f, line); ++lineNo) {
    if (line[0] != '#') continue;
    int argc = splitArgs(args, line);
    if (argc == 0) continue;
    int k = findConfigKeyword(args[0]);
    if (k < 0) {
      LimitKeyword limit = applyLoginLimit(argc, args);
      if (limit == LimitKeyword::NoValue) {
        std::fclose(f);
        noValue(lineNo, args[0]);
      }
      if (limit == LimitKeyword::Applied) continue;
      consolePrintf("%s (%d) Warning: Unknown variable %s ", kConfigFile, lineNo, args[0]);
      consoleText("\n");
      continue;
    }
    const ConfigKeyword& kw = kConfigKeywordTable[k];
    if (seen[size_t(k)]) {
      consolePrintf("%s (%d) Warning: %s multiply defined!", kConfigFile, lineNo, args[0]);
      consoleText("\n");
    }
    seen[size_t(k)] = true;

    if (kw.kind == ValueKind::TrapList) {
      applyTrap(c, argc, args);
      continue;
    }
    if (kw.kind == ValueKind::UserList) {
      applyUser(c, argc, args);
      continue;
    }
    if (kw.kind == ValueKind::Any) continue;
    // A keyword without its value would otherwise store an empty text or a
    // zero that the sysop never wrote.
    if (argc < 2) {
      std::fclose(f);
      noValue(lineNo, kw.name);
    }
    if (kw.sizing && !resize) continue;

    ConfigValue v = convert(args[1]);
    if (kw.kind == ValueKind::Text) {
      if (kw.path && !v.text.empty()) v.text = configuredPath(v.text);
      // The limit holds for what is stored: a relative path that becomes too
      // long in front of the start directory would not fit etc.tab either.
      if (v.text.size() > kw.limit) {
        std::fclose(f);
        configError(kw.invalid);
      }
    }
    if (!kw.apply(c, v)) {
      std::fclose(f);
      configError(kw.invalid);
    }
  }
  std::fclose(f);

  if (c.creditName.empty()) c.creditName = "credit";
  if (c.sysop.empty()) c.sysop = "Sysop";

  bool missing = false;
  for (size_t i = 0; i < kConfigKeywordCount; ++i)
    if (!seen[i]) {
      consolePrintf("%s : ERROR: can not find %s keyword!\n", kConfigFile,
                    kConfigKeywordTable[i].name);
      missing = true;
    }
  if (missing) configError("");
  if (resize) fitTextToRing(c);

  checkPath(c.msgPath);
  checkPath(c.helpPath);
  checkPath(c.tempPath);
  checkPath(c.roomPath);
  checkPath(c.application);
  changeDir(c.homePath);
}

}  // namespace core
