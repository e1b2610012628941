// Help, menu and blurb files: the texts the sysop writes for the board to
// show, kept in #HELPPATH as name.hlp, name.mnu and name.blb.
//
// A blurb may come in numbered variants (bullet1.blb, bullet2.blb ...) shown
// in turn; which one is next is a rotation counter in the ConfigRecord, so
// the turn goes on after a restart. Any of these files may have an ANSI
// version, the extension's last letter replaced by `@`, which a caller with
// ANSI colour gets instead, byte for byte.
//
// Everything is shown through the output layer: plain files are wrapped to
// the caller's width and paged, ANSI files go out character by character;
// the reader's keys (pause, next, stop, jump) are honoured throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files {

// The slots of core::ConfigRecord::blurbCount, one per blurb or help name.
// The order is that of the stored record; the unused slots keep their place.
enum BlurbCounter {
  BLURB_UNUSED0 = 0, BLURB_AIDE, BLURB_BULLETIN, BLURB_CLOSESYS, BLURB_CHAT, BLURB_NOCHAT,
  BLURB_AD, BLURB_ENTRY, BLURB_GOODBYE, BLURB_NEWROOM, BLURB_NOLOGIN, BLURB_NOSOP,
  BLURB_PASSWORD, BLURB_SYSOP, BLURB_SLEEP, BLURB_SLEEPY, BLURB_TEXTUP, BLURB_USERINFO,
  BLURB_VERIFIED, BLURB_UNUSED19, BLURB_UNUSED20, BLURB_WCDOWN, BLURB_WCUP, BLURB_LOGOUT,
  BLURB_HELLO,
  BLURB_AIDE_MENU,    // "aide" again, as the aide menu
  BLURB_ANSI, BLURB_DOHELP, BLURB_EDIT, BLURB_ENTOPT,
  BLURB_TOPIC,        // any help topic the user types by name
  BLURB_HELPOPT, BLURB_INTRO, BLURB_KNOWN, BLURB_MAINOPT, BLURB_READOPT, BLURB_ROOMEDIT,
  BLURB_SYSOP_MENU,   // "sysop" again, as the sysop menu
  BLURB_COUNTERS
};

// The kinds of file showBlurb is asked for; anything else is a help file.
enum BlurbKind { KIND_BLURB = 1, KIND_MENU = 2, KIND_HELP = 3 };

// The counter of the slot, in the configuration record.
int16_t& blurbCounter(BlurbCounter slot);

// "blb", "mnu" or "hlp".
const char* blurbExtension(int kind);
// The name of variant n of base ("%.6s%d.%.3s"), or of the plain file for
// n = 0 ("%.8s.%.3s").
std::string variantName(std::string_view base, int n, const char* extension);
// The ANSI version of a file name: the extension's last character replaced
// by `@`. Empty for a name without an extension.
std::string ansiName(std::string_view name);

// Shows the variant of base the counter names (the plain file for 0, or
// when that variant exists in neither form) and advances the counter.
// report: a missing file is told to the user.
void showBlurb(std::string_view base, int16_t& counter, bool report, int kind);
void showBlurb(std::string_view base, BlurbCounter slot, bool report, int kind);

// The board's own help file of that name (name.hlp, or its variants in
// turn, with the counter the name has; a name without one rotates as a
// topic). A missing file is told to the user.
void showHelp(std::string_view name);

// Shows the help file (or, with wildcards, every matching file in name
// order, until the reader stops) from #HELPPATH.
void showHelpFile(const std::string& name, bool report);

// Shows a text file of the current directory through putString, line by
// line. -1 when the reader stopped or the file could not be opened, else 1.
int typeTextFile(const std::string& name);
// Shows a file of the current directory character by character, without
// wrapping, so that ANSI sequences pass unchanged. -1 when stopped or when
// the file could not be opened, else 1.
int typeRawFile(const std::string& name);

// The "hello" blurb before login, without the key line.
void showHello();
// The "logout" blurb, unpaged; the user becomes the screen saver's last
// caller.
void showLogout();

// Connects the input layer's blurb hook (the time-out blurbs) to showBlurb.
void installHelpHooks();

}  // namespace files
