// The pieces the two menu screens of the users module share (the caller's
// options and the sysop's user edit): the list lines with their highlighted
// key letter, the words of the switches, the confirmation of a toggle and
// the "Change: " key. Not for other modules.
#pragma once

#include <string>

namespace users::screen {

const char* onOff(bool b);
const char* yesNo(bool b);

// One line of a list: label (with its <K>ey letter) and value, then a new
// line.
void listLine(const std::string& label, const std::string& value);

// Flips b and prints "text value" with the new value in On/Off or Yes/No
// words; shownInverted shows the opposite of the flag (a setting stored as
// its negation).
void toggle(bool& b, const char* text, bool yesNoWords, bool shownInverted = false);

// "Menu" or the answer to an unknown key, each on its own line.
void menuWord();
void unknownKey(int key);

// The key read after "Change: " (output without pauses, a new line, the
// prompt, the key read without echo), upper-cased.
enum : int { kCallGone = -1, kNoKey = 0 };
// kCallGone: the caller is gone and the screen must end at once; kNoKey:
// something else needed the board and nothing was typed.
int changeKey();

}  // namespace users::screen
