// Text utilities: argument splitting, blank tidying, wildcard matching and
// %-template expansion. Everything works in place on 8-bit texts.
#include "base/text.h"

#include <algorithm>

#include <cstdio>

#include <cctype>
#include <cstring>

namespace core {

namespace {

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Unescapes a quoted argument in place, starting at p, until the quote
// character q (not after \ or ^) or the end of the line. Returns the position
// of the closing quote in the original text (or of the NUL), and writes the
// argument's end marker.
char* unescapeQuoted(char* p, char q) {
  char* out = p;
  while (*p != '\0') {
    char c = *p;
    if (c == q) break;
    if (c == '\\' && p[1] != '\0') {
      char e = p[1];
      switch (e) {
        case 'n': *out++ = '\n'; break;
        case 't': *out++ = '\t'; break;
        case 'r': *out++ = '\r'; break;
        case 'f': *out++ = '\f'; break;
        case 'b': *out++ = '\b'; break;
        default: *out++ = e; break;
      }
      p += 2;
      continue;
    }
    if (c == '^' && p[1] != '\0') {
      unsigned char e = static_cast<unsigned char>(p[1]);
      if (e == '?') *out++ = 0x7F;
      else if (e >= 0x40 && e <= 0x5F) *out++ = char(e - 0x40);
      else *out++ = char(e);
      p += 2;
      continue;
    }
    *out++ = c;
    ++p;
  }
  // The closing quote (or the end of the line) lies at p; the unescaped text
  // ends at out, which is at or before p.
  char* close = p;
  if (out < close) *out = '\0';
  return close;
}

}  // namespace

int splitArgs(char* args[kMaxArgs], char* line) {
  size_t len = std::strlen(line);
  line[len + 1] = '\0';  // the extra NUL that lets the scanner step past the end
  int count = 0;
  char* p = line;
  while (*p != '\0') {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isBlank(c)) {
      ++p;
      continue;
    }
    if (count == kMaxArgs) return kMaxArgs;
    if (c == '"' || c == '\'') {
      args[count++] = p + 1;
      char* close = unescapeQuoted(p + 1, char(c));
      if (*close == '\0') return count;  // unterminated: runs to the end of the line
      *close = '\0';
      // The character right after a closing quote is always a separator.
      p = close + 1;
      if (*p == '\0') return count;
      ++p;
      continue;
    }
    args[count++] = p;
    while (*p != '\0' && !isBlank(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return count;
    *p++ = '\0';
  }
  return count;
}

void normalizeText(char* text) {
  for (char* p = text; *p; ++p) {
    signed char c = static_cast<signed char>(*p);
    if (c < 32 && c != 1) *p = ' ';
  }
  // Collapse runs and trim both ends in one pass.
  char* out = text;
  bool pendingBlank = false;
  for (char* p = text; *p; ++p) {
    if (*p == ' ') {
      pendingBlank = out != text;
      continue;
    }
    if (pendingBlank) *out++ = ' ';
    pendingBlank = false;
    *out++ = *p;
  }
  *out = '\0';
}

std::string normalizedText(std::string text) {
  normalizeText(text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

int charPosition(char c, const char* text) {
  for (int i = 0;; ++i) {
    if (text[i] == c) return i + 1;
    if (text[i] == '\0') return 0;
  }
}

namespace {

int lower7(unsigned char c) { return std::tolower(c & 0x7F); }

// Matches one pattern element that stands for exactly one character (a
// literal, "?" or a class) against *t. Returns the pattern after the
// element, or nullptr when it does not match.
const char* matchOne(const char* t, const char* p) {
  if (*t == '\0') return nullptr;
  int c = lower7(static_cast<unsigned char>(*t));
  if (*p == '?') return p + 1;
  if (*p != '[') return c == lower7(static_cast<unsigned char>(*p)) ? p + 1 : nullptr;
  const char* q = p + 1;
  bool negate = false;
  if (*q == '!') {
    negate = true;
    ++q;
  }
  bool member = false;
  bool first = true;
  for (;;) {
    if (*q == '\0') return nullptr;  // a class never closed matches nothing
    if (*q == ']' && !first) break;
    first = false;
    int lo = lower7(static_cast<unsigned char>(*q));
    if (q[1] == '-' && q[2] != '\0' && q[2] != ']') {
      int hi = lower7(static_cast<unsigned char>(q[2]));
      if (c >= lo && c <= hi) member = true;
      q += 3;
    } else {
      if (c == lo) member = true;
      ++q;
    }
  }
  return member == negate ? nullptr : q + 1;
}

// Every element other than "*" consumes exactly one character, so when the
// text fails after a "*" only the latest "*" needs to take one more
// character: the earlier ones could not do better. That gives the same
// answer as trying every split point of every "*", without the exponential
// cost a caller's pattern like "*a*a*a*a*b" would otherwise have.
bool matchFrom(const char* t, const char* p) {
  const char* starP = nullptr;  // the pattern just after the latest "*"
  const char* starT = nullptr;  // where that "*"'s sequence currently ends
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      starP = p;
      starT = t;
      continue;
    }
    if (*p == '\0' && *t == '\0') return true;
    const char* next = *p == '\0' ? nullptr : matchOne(t, p);
    if (next) {
      p = next;
      ++t;
      continue;
    }
    if (!starP || *starT == '\0') return false;
    t = ++starT;
    p = starP;
  }
}

}  // namespace

bool wildMatch(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return false;
  return matchFrom(text, pattern);
}

std::string expandTemplate(const char* tmpl, const char* letters,
                           std::initializer_list<const char*> texts) {
  std::string dest;
  for (const char* p = tmpl; *p; ++p) {
    if (*p != '%') {
      dest += *p;
      continue;
    }
    ++p;
    if (*p == '\0') break;
    if (*p == '%') {
      dest += '%';
      continue;
    }
    int pos = charPosition(*p, letters);
    if (pos == 0 || size_t(pos) > texts.size() || texts.begin()[pos - 1] == nullptr) {
      dest += "(NULL)";
    } else {
      dest += texts.begin()[pos - 1];
    }
  }
  return dest;
}

std::string formatLimited(size_t limit, const char* fmt, va_list ap) {
  std::string out(limit, '\0');
  int n = std::vsnprintf(out.data(), limit, fmt, ap);
  out.resize(n < 0 ? 0 : std::min(size_t(n), limit - 1));
  return out;
}

std::string textf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n < 0 ? 0 : size_t(n) + 1, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size(), fmt, again);
  va_end(again);
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool nameBegins(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && sameName(name.substr(0, prefix.size()), prefix);
}

namespace {

// Characters /bin/sh never treats specially.
bool shellSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-.,/:+=%@", c) != nullptr;
}

bool splitBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string shellQuote(std::string_view value) {
  bool safe = !value.empty();
  for (char c : value) safe = safe && shellSafe(c);
  if (safe) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::string argQuote(std::string_view value) {
  bool plain = !value.empty() && value[0] != '"' && value[0] != '\'';
  for (char c : value) plain = plain && !splitBlank(c);
  if (plain) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"' || c == '^') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace core
