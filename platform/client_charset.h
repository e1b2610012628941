// What a caller's client tells of the characters its terminal shows: a
// terminal type (telnet's TTYPE, an SSH pty's TERM) and the locale
// variables (LC_ALL, LC_CTYPE, LANG, by telnet's NEW-ENVIRON or SSH's env
// requests). The board sends CP437 to a client that says nothing, as it
// always did.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class ClientCharset : uint8_t { unknown, cp437, utf8 };

// A locale's value: UTF-8 when it names that codeset ("en_US.UTF-8",
// "C.utf8"), CP437 for any other value (the client said its locale, and it
// is not UTF-8), unknown when empty.
ClientCharset charsetOfLocale(std::string_view value);

// A terminal type, in either case: the families of Unix terminals, which
// show UTF-8 in every current set-up (xterm, rxvt, screen, tmux, linux,
// putty ...), and any type that names UTF-8; the PC-style ANSI terminals
// of BBS clients (ansi, ansi-bbs, pcansi, syncterm ...) show CP437; any
// other is unknown.
ClientCharset charsetOfTerminal(std::string_view type);

// The locale decides when the client gave one, by the order the C library
// reads them (LC_ALL, then LC_CTYPE, then LANG, the first that is set);
// otherwise the terminal type.
ClientCharset clientCharsetOf(std::string_view type, std::string_view lcAll,
                              std::string_view lcCtype, std::string_view lang);

}  // namespace platform
