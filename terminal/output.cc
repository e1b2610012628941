// Routing, words, characters, line ends, paging and input echo of the
// output layer. Colour codes and the reader's keys are in output_keys.cc,
// the formatting entry points in output_print.cc.
#include "terminal/output.h"

#include <array>

#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/line.h"
#include "terminal/modem_out.h"
#include "terminal/output_bulk.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace output {
namespace {
// Shared by nearly everything below. Text runs from putString through putStringByWord or the bulk
// writer; word by word, emitWord routes and wraps, emitChars handles colour codes and paragraph
// starts, and putChar writes to the devices and moves the column. newLine routes again, counts
// lines and may pause, so outputState can change in the middle of a word. The device flags are
// only as fresh as the last routeOutput call.
State gState;
Hooks gHooks;
}
State& state() { return gState; }
void resetState() {
  // The assignment below only overwrites the pointer, so an open printer file has to be closed
  // first. The hooks are left installed.
  if (gState.printerFile) std::fclose(gState.printerFile);
  gState = State{};
}
Hooks& hooks() { return gHooks; }
}  // namespace output

namespace {

constexpr std::array<uint8_t, 256> makeXlat() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v;
    if (c < 0x20) {
      bool kept = c == 0x00 || c == 0x01 || (c >= 0x07 && c <= 0x0A) || c == 0x1A || c == 0x1B;
      v = kept ? uint8_t(c) : c == 0x0F ? 'N' : c == 0x13 ? 'P' : 0;
    } else if (c < 0x80) {
      v = uint8_t(c);
    } else if (c <= 0xAD) {
      v = ' ';
    } else if (c == 0xAE) {
      v = '<';
    } else if (c == 0xAF) {
      v = '>';
    } else if (c <= 0xB2) {
      v = "%*#"[c - 0xB0];
    } else if (c == 0xB3 || c == 0xBA) {
      v = '|';
    } else if (c == 0xC4 || c == 0xCD) {
      v = '-';
    } else if (c <= 0xDA) {
      // The straight line pieces were picked out above, so the order of these tests matters: 0xC4
      // has become '-', while 0xC9 gets here and becomes '+'.
      v = '+';
    } else if (c <= 0xDF) {
      v = '#';
    } else if (c <= 0xF8) {
      v = ' ';
    } else if (c <= 0xFA) {
      v = '.';
    } else if (c <= 0xFD) {
      v = ' ';
    } else if (c == 0xFE) {
      v = '*';
    } else {
      v = 0xFF;
    }
    t[size_t(c)] = v;
  }
  return t;
}

bool isSpace(uint8_t c) { return c == ' '; }
// ASCII only: the bytes above 127 are CP437 graphics, whatever the locale.
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Stops are at columns 1, 9, 17 and so on, and the result is always beyond the given column: 6
// gives 9, and 9 gives 17.
int nextTabStop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

void trackColumn(uint8_t c) {
  output::State& o = output::state();
  switch (c) {
    case 8: if (o.outColumn > 1) --o.outColumn; break;
    case 9: o.outColumn = uint8_t(nextTabStop(o.outColumn)); break;
    case '\n':
    case '\r': o.outColumn = 1; break;
    default: if (o.outColumn < 255) ++o.outColumn; break;
  }
}

}  // namespace

void emitChars(std::string_view word) {
  output::State& o = output::state();
  const Settings& v = settings();
  for (size_t i = 0; i < word.size(); ++i) {
    uint8_t c = uint8_t(word[i]);
    if (c == uint8_t(kCtrlA)) {
      // Steps on to the code character so that it is not printed; a Ctrl-A that ends the word has
      // none and is dropped.
      if (++i == word.size()) return;
      setColour(word[i]);
      continue;
    }
    // Breaks words that are longer than a whole line, which the measuring in emitWord cannot
    // prevent.
    if (o.outColumn > v.termWidth) newLine();
    if (o.lastOutChar == '\n' && (c <= ' ' || c >= 0x80)) {
      // A line feed followed by a blank, a control or a graphic starts a
      // paragraph, which also ends a jump.
      if (o.outputState == OUT_JUMP) o.outputState = OUT_NORMAL;
      // Comes after the jump has ended, because newLine routes afresh and would otherwise keep the
      // devices off. It leaves lastOutChar a space, so a second blank after the line feed does not
      // break the line again.
      newLine();
    }
    putChar(c);
  }
}

void emitWord(std::string_view word) {
  output::State& o = output::state();
  const Settings& v = settings();
  routeOutput();
  // Spaces behind the word are not measured. At width 80 and column 75, a four-letter word ends at
  // 79 and stays; a five-letter one ends at 80 and wraps.
  if (v.termWidth <= measureWord(word, o.outColumn)) newLine();
  emitChars(word);
}

const std::array<uint8_t, 256> outputXlat = makeXlat();

std::string nextWord(std::string_view text, size_t& pos) {
  std::string word;
  auto take = [&](bool spaces) {
    while (pos < text.size() && word.size() < kMaxWord && isSpace(uint8_t(text[pos])) == spaces)
      word += text[pos++];
  };
  take(true);
  take(false);
  take(true);
  return word;
}

int measureWord(std::string_view word, int column) {
  // Ctrl-A takes one column off in advance because its code letter is then counted like a visible
  // one: from column 10, Ctrl-A, "R" and "abc" give 9, 10 and 13.
  for (char ch : word) {
    uint8_t c = uint8_t(ch);
    if (c == 9) column = nextTabStop(column);
    else if (c == uint8_t(kCtrlA)) --column;
    else if (c > ' ' && c < 0x80) ++column;
  }
  return column;
}

void routeOutput() {
  output::State& o = output::state();
  if (o.outputState != OUT_NORMAL && o.outputState != OUT_NOSTOP) {
    o.modemOutOn = o.consoleOutOn = false;
  } else if (o.echoMode == ECHO_CALLER) {
    o.modemOutOn = o.whichIO == IO_MODEM;
    o.consoleOutOn = o.whichIO == IO_CONSOLE;
  } else {
    o.modemOutOn = o.consoleOutOn = true;
  }
  // Comes last so that a missing carrier overrides whichever branch was taken.
  if (!carrier::state().haveCarrier) o.modemOutOn = false;
}

int putStringByWord(std::string_view text, size_t pos) {
  output::State& o = output::state();
  int result = 0;
  // A jump keeps the loop going although the routing is off, since emitChars must pass over the
  // text to find the paragraph start that ends it.
  while (pos < text.size() &&
         (o.outputState == OUT_NORMAL || o.outputState == OUT_JUMP || o.outputState == OUT_NOSTOP)) {
    emitWord(nextWord(text, pos));
    result = checkOutputKeys();
    if (result) break;
    // A stop made at the pause of a line end, or by a lost carrier, ends
    // the text as well; the caller is told so like any other stop.
    if (o.outputState == OUT_NEXT || o.outputState == OUT_STOP) {
      result = 1;
      break;
    }
  }
  return result;
}

int putString(std::string_view text) {
  int result = bulkOutput() && linePumpedInput() ? putStringBulk(text) : putStringByWord(text, 0);
  consoleFlush();
  return result;
}

void putChar(uint8_t c) {
  output::State& o = output::state();
  const Settings& v = settings();
  if (!v.termIBM) c = outputXlat[c];
  // Stored before a line feed is turned into a space below; emitChars needs the '\n' to recognise
  // a paragraph start at the next character.
  o.lastOutChar = c;
  if (c == uint8_t(kCtrlA)) return;
  if (c == 9) {
    putTab();
    return;
  }
  if (c == '\n') {
    c = ' ';
  } else if (v.termUpper) {
    c = upper(c);
  } else if (o.altCaseMode) {
    c = o.altCaseUpperNext ? upper(c) : lower(c);
    // The turn passes on non-letters too, so "ab cd" comes out as "Ab cD". A line feed leaves it
    // alone.
    o.altCaseUpperNext = !o.altCaseUpperNext;
  }
  if (o.consoleOutOn) consolePutChar(c);
  if (o.printerOn && o.printerFile) std::fputc(c, o.printerFile);
  // Only the carrier is tested here, as modemPutChar checks modemOutOn and forceModemOut itself.
  if (carrier::state().haveCarrier) modemPutChar(c);
  // The column follows what was written: a line feed shown as a space
  // takes a column like any space.
  trackColumn(c);
}

void putTab() {
  output::State& o = output::state();
  int spaces = nextTabStop(o.outColumn) - o.outColumn;
  for (int i = 0; i < spaces; ++i) {
    if (o.consoleOutOn) consolePutChar(' ');
    if (o.printerOn && o.printerFile) std::fputc(' ', o.printerFile);
  }
  if (carrier::state().haveCarrier) {
    if (settings().termTabs) {
      modemPutChar(9);
    } else {
      for (int i = 0; i < spaces; ++i) modemPutChar(' ');
    }
  }
  // The spaces above bypass putChar, so the column is moved once here for all devices.
  trackColumn(9);
}

// From column 10 the column goes 9, 10, 9. At column 1 the first backspace does not move it, and
// it ends at 1 again.
void eraseChar() {
  putChar(8);
  putChar(' ');
  putChar(8);
}

void newLineStart() {
  // Runs before the routing, so a change the hook makes to the state already applies to this line
  // end.
  if (output::hooks().activity) output::hooks().activity();
  output::state().outColumn = 1;
  routeOutput();
}

int pageHeight() { return settings().pageLines ? int(*settings().pageLines) : 0; }

// Foretells, without changing anything, whether newLineFinish will pause. The two conditions must
// stay in step: the bulk writer relies on this one to send its gathered bytes before the prompt.
bool newLineFillsPage() {
  const output::State& o = output::state();
  int height = pageHeight();
  return height > 0 && o.outputState == OUT_NORMAL && o.outLineCount + 1 == height;
}

// The line end on the console and the printer, after the modem's.
static void endLineLocally() {
  output::State& o = output::state();
  consoleNewLine();
  if (o.printerOn && o.printerFile) {
    std::fputc('\n', o.printerFile);
    std::fflush(o.printerFile);   // a line on paper is not lost to a crash
  }
  o.lastOutChar = ' ';
}

bool newLineFinish() {
  output::State& o = output::state();
  endLineLocally();
  int height = pageHeight();
  if (height <= 0 || o.outputState != OUT_NORMAL) {
    o.outLineCount = 0;
    return false;
  }
  if (++o.outLineCount != height) return false;
  o.outputState = OUT_PAGE_FULL;
  // The result is dropped; putStringByWord learns of a stop from outputState.
  checkOutputKeys();
  // Cleared after the pause, so that nothing written during it counts towards the new page.
  o.outLineCount = 0;
  return true;
}

bool lineEndsQuiet() {
  const output::State& o = output::state();
  return !(o.printerOn && o.printerFile) && !consoleTakesLines();
}

bool quietLineEnd(int height) {
  output::State& o = output::state();
  const bool paging = height > 0 && o.outputState == OUT_NORMAL;
  // Refuses before anything has changed, because the caller then does the full line end; later,
  // the activity hook would run twice. On success the caller still has to send the modem's line
  // end.
  if (paging && o.outLineCount + 1 == height) return false;
  newLineStart();
  o.lastOutChar = ' ';
  o.outLineCount = paging ? uint16_t(o.outLineCount + 1) : 0;
  return true;
}

void newLine() {
  newLineStart();
  if (carrier::state().haveCarrier) modemNewLine();
  newLineFinish();
}

void echoLineEnd() {
  newLineStart();
  if (carrier::state().haveCarrier) modemNewLine();
  endLineLocally();
  output::state().outLineCount = 0;
}

void echoInput(uint8_t c) {
  output::State& o = output::state();
  routeOutput();
  if (o.echoMode != ECHO_NONE) {
    if (c == 8) eraseChar();
    else if (c == '\n') echoLineEnd();
    else putChar(c);
    return;
  }
  // Without an echo character nothing is shown, not even the line end.
  if (o.echoChar == 0) return;
  o.echoMode = ECHO_BOTH;
  if (c == 8) {
    eraseChar();
  } else if (c == 9) {
    putTab();
  } else if (c == '\n') {
    // echoLineEnd routes again, so this mode narrows the line end to the device in whichIO. The
    // other keys keep the routing made at the top, where ECHO_NONE counts as both devices.
    o.echoMode = ECHO_CALLER;
    echoLineEnd();
  } else {
    putChar(o.echoChar);
  }
  o.echoMode = ECHO_NONE;
}

void endHiddenLine() {
  output::State& o = output::state();
  uint8_t saved = o.echoMode;
  o.echoMode = ECHO_BOTH;
  routeOutput();
  if (core::cfg().noPwEcho == 1) {
    echoLineEnd();
  } else if (carrier::state().onConsole) {
    // The typed line end reached only the console; a caller watching gets his.
    if (carrierDetect()) modemNewLine();
  } else {
    consoleNewLine();
  }
  // Only the mode is put back; the device flags stay as routed for both until the next
  // routeOutput.
  o.echoMode = saved;
}

}  // namespace terminal
