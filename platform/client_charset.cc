// The character set a client's own words imply.
#include "platform/client_charset.h"

#include <string>

namespace platform {

namespace {

// Folds ASCII letters only, so the result does not depend on the process locale.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Matches lower case only, anywhere in the string; both callers pass it through lowered() first.
bool namesUtf8(const std::string& s) {
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

// The name itself, or the name followed by '-' and a variant (xterm-256color).
bool family(const std::string& type, std::string_view name) {
  if (type.compare(0, name.size(), name) != 0) return false;
  // Reached only when type starts with name, so the index is in range once the sizes differ.
  // "st-256color" belongs to "st"; "stterm" does not.
  return type.size() == name.size() || type[name.size()] == '-';
}

}  // namespace

ClientCharset charsetOfLocale(std::string_view value) {
  if (value.empty()) return ClientCharset::unknown;
  return namesUtf8(lowered(value)) ? ClientCharset::utf8 : ClientCharset::cp437;
}

ClientCharset charsetOfTerminal(std::string_view type) {
  const std::string t = lowered(type);
  if (t.empty()) return ClientCharset::unknown;
  // Must precede the PC families: "ansi-utf8" would otherwise match "ansi" and give cp437.
  if (namesUtf8(t)) return ClientCharset::utf8;
  for (std::string_view pc : {"ansi", "ansi-bbs", "pcansi", "pc-ansi", "syncterm", "ibmpc", "cp437",
                              "scoansi", "qansi"})
    if (family(t, pc)) return ClientCharset::cp437;
  // These names also take a '.' suffix, as in "screen.xterm-256color"; the PC names above do not.
  for (std::string_view name : {"xterm", "rxvt", "screen", "tmux", "linux", "putty", "konsole",
                                "gnome", "alacritty", "kitty", "xterm-kitty", "foot", "st",
                                "wezterm", "iterm", "iterm2", "vte", "mintty", "contour", "eterm"})
    if (family(t, name) || t.compare(0, name.size() + 1, std::string(name) + ".") == 0)
      return ClientCharset::utf8;
  return ClientCharset::unknown;
}

ClientCharset clientCharsetOf(std::string_view type, std::string_view lcAll,
                              std::string_view lcCtype, std::string_view lang) {
  // The first non-empty value settles it, even against the others: LC_ALL "C" with LANG
  // "en_US.UTF-8" and type "xterm" gives cp437.
  for (std::string_view v : {lcAll, lcCtype, lang})
    if (!v.empty()) return charsetOfLocale(v);
  return charsetOfTerminal(type);
}

}  // namespace platform
