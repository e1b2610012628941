// What putString's two writers share inside the output layer: the exact
// per-word path (output.cc) and the bulk writer for runs of plain text
// (output_bulk.cc), which hands every word it cannot prove simple back to
// the per-word path.
#pragma once

#include <cstddef>
#include <string_view>

namespace terminal {

// One word as the per-word path writes it: routing, wrap, then its
// characters through emitChars.
void emitWord(std::string_view word);
// The characters of a word, with the mid-word break, the paragraph start
// and the colour codes.
void emitChars(std::string_view word);
// newLine in its three steps, for a writer that gathers the modem's line
// end itself: the start (activity, column, routing), whether this line end
// fills the page (its pause must follow everything gathered), and the rest
// (console, printer, paging; true when the page filled and the pause ran).
void newLineStart();
bool newLineFillsPage();
bool newLineFinish();
// The caller's page height for paging, 0 for none.
int pageHeight();
// Whether line ends are quiet now: beyond the modem's bytes they change
// only the column, the last character, the routing and the line count
// (no console line, no printer line). A quiet line end is newLine without
// the modem's bytes; it is not taken (false) when it would fill the page
// of the given height, whose pause only newLine's steps run.
bool lineEndsQuiet();
bool quietLineEnd(int height);
// putString word by word from `pos`, a word boundary of the text.
int putStringByWord(std::string_view text, size_t pos);
// putString with runs of plain text written in bulk.
int putStringBulk(std::string_view text);

}  // namespace terminal
