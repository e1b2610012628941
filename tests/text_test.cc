/*
 * Checks the base text helpers: the in-place argument splitter, text normalising, character
 * lookup, wildcard matching, template expansion and printf-style formatting. Most tests compare
 * results with fixed answers, several from tables whose failure message prints the input. The
 * wildcard matcher is also run against a simple recursive matcher on generated strings. No state
 * is shared between tests, so they can run in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Works on a writable copy because the splitter edits the line itself, and needs one spare byte
// behind the terminator. Results are copied up to their first NUL, which is why the ^@ case yields
// an empty string.
std::vector<std::string> split(const std::string& s, int* count = nullptr) {
  std::vector<char> line(s.begin(), s.end());
  line.push_back('\0');
  line.push_back('\x7f');  // the splitter must overwrite this with its extra NUL
  char* args[core::kMaxArgs];
  int n = core::splitArgs(args, line.data());
  EXPECT_EQ('\0', line[s.size() + 1]);
  if (count) *count = n;
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(args[i]);
  return out;
}

}  // namespace

// In 'it''s' the quote after the closing one is consumed as the separator, so s' starts a plain
// argument that keeps its quote. By the same rule "abc"def loses its d.
TEST(SplitArgs, Cases) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      {"   \t ", {}},
      {"#TRAP ALL !CHAT", {"#TRAP", "ALL", "!CHAT"}},
      {"#NODENAME \"Big Board\"", {"#NODENAME", "Big Board"}},
      {"#NODENAME Big Board", {"#NODENAME", "Big", "Board"}},
      {"#HOMEPATH c:\\bbs", {"#HOMEPATH", "c:\\bbs"}},  // plain: backslash kept
      {"x '^M\\n'", {"x", "\r\n"}},
      {"x \"a\\\"b\"", {"x", "a\"b"}},                    // escaped quote does not end it
      {"x \"a\\\\b\"", {"x", "a\\b"}},
      {"x '^[^?^a^!'", {"x", "\x1b\x7f" "a!"}},
      {"x '^@z'", {"x", ""}},                             // ^@ is a NUL: the argument ends
      {"x \"\\t\\r\\f\\b\\q\"", {"x", "\t\r\f\bq"}},
      {"x 'it''s'", {"x", "it", "s'"}},                  // char after the close is a separator
      {"x \"abc\"def ghi", {"x", "abc", "ef", "ghi"}},
      {"x \"open to the end", {"x", "open to the end"}},
      {"\"\"", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = split(c.line);
    EXPECT_EQ(c.want, got) << "line: " << c.line;
  }
}

// Of w0 to w129, the last two are dropped.
TEST(SplitArgs, StopsAt128Arguments) {
  std::string line;
  for (int i = 0; i < 130; ++i) line += "w" + std::to_string(i) + " ";
  int n = 0;
  std::vector<std::string> got = split(line, &n);
  EXPECT_EQ(128, n);
  EXPECT_EQ("w127", got[127]);
}

TEST(NormalizeText, ControlsTrimAndCollapse) {
  EXPECT_EQ("John Smith", core::normalizedText("  John\t  Smith "));
  EXPECT_EQ("", core::normalizedText("  "));
  EXPECT_EQ("a\x01" "3b", core::normalizedText("a\x01" "3b"));  // colour lead-in kept
  EXPECT_EQ("caf x", core::normalizedText("caf\xe9x"));         // 8-bit becomes a blank
}

// The terminator counts as a member at length plus one, here 6, so 0 is left to mean not found.
TEST(CharPosition, OneBasedAndTerminator) {
  EXPECT_EQ(1, core::charPosition('f', "fpsan"));
  EXPECT_EQ(5, core::charPosition('n', "fpsan"));
  EXPECT_EQ(0, core::charPosition('x', "fpsan"));
  EXPECT_EQ(6, core::charPosition('\0', "fpsan"));
}

// Case is ignored: 0xC1 without its high bit is 'A', which matches "a". A ] right after the [ is a
// member, and an unclosed [ matches nothing. In the last case, the eight a's fit the long run in
// millions of ways, so a matcher that retried each star would crawl.
TEST(WildMatch, Cases) {
  static const char kFortyAs[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"README.TXT", "*.txt", true},     {"README.TXT", "[a-m]*", false},
      {"README.TXT", "[!a-m]*", true},   {"A", "[!a]", false},
      {"", "?", false},                  {"", "*", true},
      {"abc", "a*c", true},              {"abc", "a*b", false},
      {"abcbc", "*bc", true},            {"ab", "a?", true},
      {"a", "a?", false},                {"]x", "[]]x", true},
      {"x", "[x", false},                {"", "[!a]", false},
      {"Sysop", "s*P", true},            {"\xc1", "a", true},  // high bit cleared
      {"file.zip", "*.[zj]ip", true},    {"file.rar", "*.[zj]ip", false},
      {"a-", "a[-]", true},              {"m", "[a-]", false},
      {"xaybzc", "*a*b*c", true},        {"abcabd", "*ab?", true},
      {"abcabd", "**b*[!c]", true},      {"ab", "a**", true},
      {kFortyAs, "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, core::wildMatch(c.text, c.pattern)) << c.text << " ~ " << c.pattern;
  EXPECT_FALSE(core::wildMatch(nullptr, "*"));
  EXPECT_FALSE(core::wildMatch("x", nullptr));
}

// Every split point of every "*" tried in turn: slow but plainly right.
bool referenceMatch(const char* t, const char* p) {
  // The pattern must cover the whole text, not just a prefix.
  if (*p == '\0') return *t == '\0';
  if (*p == '*') {
    for (const char* s = t;; ++s) {
      if (referenceMatch(s, p + 1)) return true;
      // Tested after the try, so that a star can also take the entire rest and leave an empty
      // string to match.
      if (*s == '\0') return false;
    }
  }
  // Must follow the star branch, since "*" matches empty text, and precede the ? test, which would
  // otherwise step past the terminator.
  if (*t == '\0') return false;
  if (*p == '?' || *p == *t) return referenceMatch(t + 1, p + 1);
  return false;
}

TEST(WildMatch, AgreesWithTryingEverySplit) {
  // Small alphabets make the backtracking cases frequent.
  uint32_t seed = 12345;
  // Takes the upper bits because the low bits of such a generator repeat quickly. The fixed seed
  // gives the same pairs on each run.
  auto next = [&](int m) { seed = seed * 1103515245u + 12345u; return int((seed >> 16) % m); };
  for (int i = 0; i < 20000; ++i) {
    std::string text, pattern;
    // Texts have 0 to 7 letters, patterns 0 to 6. Brackets and capitals stay out because the
    // reference matcher does not handle them.
    for (int n = next(8); n > 0; --n) text += "ab"[next(2)];
    for (int n = next(7); n > 0; --n) pattern += "ab*?"[next(4)];
    EXPECT_EQ(referenceMatch(text.c_str(), pattern.c_str()),
              core::wildMatch(text.c_str(), pattern.c_str())) << text << " ~ " << pattern;
  }
}

// A letter's place in the second argument picks the value: s is third in "fpsan", giving 2400. An
// unlisted letter gives (NULL), and a lone % at the end vanishes.
TEST(ExpandTemplate, LettersPercentAndUnknown) {
  EXPECT_EQ("one (NULL) %", core::expandTemplate("%f %x %%", "f", {"one"}));
  EXPECT_EQ("sz -b FILE 2400", core::expandTemplate("sz -b %f %s", "fpsan", {"FILE", "1", "2400", "", ""}));
  EXPECT_EQ("end", core::expandTemplate("end%", "f", {"x"}));
}

TEST(TextFormat, TextfKeepsTheWholeTextAndLimitedFormattingCuts) {
  std::string name(600, 'n');
  EXPECT_EQ(core::textf("<%s:%d>", name.c_str(), 7), "<" + name + ":7>");
  EXPECT_EQ(core::textf("%s", ""), "");
  // The variadic wrapper supplies the va_list that formatLimited takes.
  auto limited = [](size_t limit, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = core::formatLimited(limit, fmt, ap);
    va_end(ap);
    return s;
  };
  // The limit includes the terminator, so 5 leaves four characters.
  EXPECT_EQ(limited(5, "%s", "abcdefgh"), "abcd");
}
