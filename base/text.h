// Small text routines shared by the configuration readers, the command line,
// the network scripts and the file areas. They work in place on
// NUL-terminated 8-bit texts, allocate nothing and keep no state.
#pragma once

#include <cstdarg>

#include <initializer_list>
#include <string>

namespace core {

constexpr int kMaxArgs = 128;

// Splits line in place into at most kMaxArgs arguments (blanks separate,
// single or double quotes group, escapes and ^-letters inside quotes).
// The line must have room for one byte more than its text: the splitter
// writes a second NUL after the terminating one.
int splitArgs(char* args[kMaxArgs], char* line);

// Control characters (but Ctrl-A) and 8-bit characters to blanks, blanks
// trimmed and collapsed; in place.
void normalizeText(char* text);
std::string normalizedText(std::string text);

// 1-based position of the first c in text, 0 when absent (NUL finds the end).
int charPosition(char c, const char* text);

// DOS-style pattern match: * ? [a-z] [!a-z], letters ignoring case.
bool wildMatch(const char* text, const char* pattern);

// Expands %-letters of tmpl: the text at the letter's position in letters,
// "(NULL)" for a letter not among them, %% for one %.
std::string expandTemplate(const char* tmpl, const char* letters,
                           std::initializer_list<const char*> texts);

// Names (users, rooms, groups, halls, nodes) are compared ignoring case.
bool sameName(std::string_view a, std::string_view b);
bool nameBegins(std::string_view name, std::string_view prefix);

// A value (a name, a file name, a topic a caller typed) put into a command
// line for the program runner so that it stays one argument and is never
// read as anything else. shellQuote is for a line that goes to the command
// interpreter ("$"): unchanged when it holds only characters the shell never
// treats specially, else the POSIX single-quote form. argQuote is for a line
// the runner splits with splitArgs: unchanged unless it is empty, holds a
// blank or begins with a quote, else double quotes with \ " and ^ escaped.
// Plain values stay as they were, so existing command lines look the same.
// The runner still blanks '>', '<' and '|' wherever they stand.
std::string shellQuote(std::string_view value);
std::string argQuote(std::string_view value);

// printf formatting into a string of at most limit - 1 characters: a
// longer text is cut, never written past its buffer.
std::string formatLimited(size_t limit, const char* fmt, va_list ap);
// printf formatting into a string of whatever length the text has.
std::string textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace core
