// The bulk writer of putString. Most texts are lines of printable ASCII:
// for them the per-character path does the same few things to every byte
// (the byte itself to each routed device, one column more, the byte as
// lastOutChar) and decides nothing at the word boundaries it passes. This
// writer finds such stretches with one scan, writes them whole and gathers
// the modem's bytes into one hand-over to the port; everything else (tabs,
// colour codes, controls, graphics, a word that may wrap, a paragraph start
// it cannot prove plain, upper or alternating case, pacing, a jump) goes
// word by word through the exact path of output.cc.
//
// A stretch is taken only when no wrap can happen in it: each piece of it
// between paragraph starts is shorter than the room left on the line
// (outColumn + length < termWidth), which bounds both the measured end of
// every word in it and the column of every character. It ends at a word
// boundary of nextWord's cutting, so the per-word path takes over exactly
// where it would have been.
//
// Keys are looked for once per word, and a look is where the reader is
// heard. Skipping looks is exact for this reason: checkOutputKeys's answer
// depends on the port's receive ring, the carrier and the console's key
// queue (and on outputState, which nothing in a stretch changes). The ring
// and the carrier change only when the port is pumped, our stand-in for
// the interrupt, and the built-in modem reads its socket at most once per
// tick of the coarse clock (a real modem's port is read at every pump, so
// it keeps the per-word path). A look that nothing has pumped since the last
// one, inside the same tick, gives the same 0 as the last one, and with
// OUT_NOSTOP no look happens at all. So the writer still looks (through
// checkOutputKeys itself, which pumps) after the first word, whenever the
// coarse clock has ticked since the last look, at least every kCheckBytes,
// after a pause and after the last word: a key the caller sends stops or
// pauses the text at the first word boundary after the port has it, as
// before, and a key that was waiting before the text began stops it after
// its first word, and keys typed ahead are taken one word after the other.
// Lines whose input can change at any look (a tty, test fakes fed from
// hooks) say so through pumpedInput and get the per-word path throughout.
#include "terminal/output_bulk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/byte_scan.h"
#include "base/clock.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace {

bool gBulk = true;

// Modem bytes gathered before they go to the port.
constexpr size_t kRunBuffer = 16384;
// The longest stretch of text between two looks for keys ...
constexpr size_t kCheckBytes = 4096;
// ... and how often the coarse clock is read to see whether it ticked.
constexpr size_t kClockBytes = 512;
// The longest line end: CR, up to 255 NULs, LF.
constexpr size_t kMaxLineEnd = 257;

class BulkWriter {
 public:
  explicit BulkWriter(std::string_view text)
      : text_(text), p_(reinterpret_cast<const uint8_t*>(text.data())), n_(text.size()),
        o_(output::state()), v_(settings()), c_(carrier::state()) {}
  int run();

 private:
  bool fastOk() const;
  void route();
  void devices();
  size_t stretch(size_t pos, size_t budget);
  size_t paragraph(size_t pos, size_t s, bool joined);
  size_t paragraphs(size_t pos, size_t until);
  size_t quietLines(size_t pos, size_t until);
  bool boundary(size_t pos, size_t q) const;
  size_t wordStart(size_t pos, size_t s) const;
  void plain(size_t a, size_t b, bool lineFeeds);
  bool lineEnd();
  void flushRun() {
    if (len_) modemPutRun(buf_, len_);
    len_ = 0;
  }

  void planLineEnds();
  void gatherLineEnd();
  uint8_t* lineEndAt(uint8_t* out) const;

  std::string_view text_;
  const uint8_t* p_;
  size_t n_;
  output::State& o_;
  const Settings& v_;
  const carrier::State& c_;
  bool modemOn_ = false, consoleOn_ = false;
  // Whether line ends are quiet, for the routing they were planned with,
  // and the page height.
  bool quiet_ = false, quietConsole_ = false;
  int height_ = 0;
  std::FILE* printer_ = nullptr;
  bool paused_ = false;
  // Where the last stretch ended just after a paragraph start, with the
  // routing as it was at that line end; npos otherwise.
  size_t resumeAt_ = std::string_view::npos;
  size_t len_ = 0;
  uint8_t buf_[kRunBuffer];
};

// The settings under which a stretch is the same bytes as its text.
bool BulkWriter::fastOk() const {
  return (o_.outputState == OUT_NORMAL || o_.outputState == OUT_NOSTOP) && o_.outputPacing == 0 &&
         !v_.termUpper && !o_.altCaseMode && o_.lastOutChar != '\n';
}

// The routing every word and line end takes afresh, and the devices
// putChar would then write to.
void BulkWriter::route() {
  routeOutput();
  devices();
}

void BulkWriter::devices() {
  modemOn_ = c_.haveCarrier && (o_.modemOutOn || o_.forceModemOut);
  consoleOn_ = o_.consoleOutOn;
  printer_ = o_.printerOn ? o_.printerFile : nullptr;
}

// Asked afresh whenever the routing changes: a routing to the console can
// make its line ends count.
void BulkWriter::planLineEnds() {
  quiet_ = lineEndsQuiet();
  quietConsole_ = consoleOn_;
  height_ = pageHeight();
}

// Whether q is where nextWord, cutting from the boundary pos, ends a word:
// after a run of spaces that follows a non-space (the spaces in front of
// the first word belong to it). Every word in a stretch is shorter than the
// word limit, so nothing else cuts it.
bool BulkWriter::boundary(size_t pos, size_t q) const {
  if (q >= n_) return true;
  if (q <= pos || p_[q - 1] != ' ' || p_[q] == ' ') return false;
  size_t r = q - 1;
  while (r > pos && p_[r - 1] == ' ') --r;
  return r > pos;
}

// The start of the word that holds the byte at s.
size_t BulkWriter::wordStart(size_t pos, size_t s) const {
  for (size_t q = s; q > pos; --q) {
    if (p_[q - 1] == ' ') return boundary(pos, q) ? q : pos;
  }
  return pos;
}

// Plain bytes to every routed device, a line feed shown as a space. The
// only line feeds are a last byte and, with lineFeeds, joining ones.
void BulkWriter::plain(size_t a, size_t b, bool lineFeeds) {
  if (a == b) return;
  output::State& o = o_;
  const size_t n = b - a;
  auto shown = [](uint8_t c) { return c == '\n' ? uint8_t(' ') : c; };
  if (modemOn_) {
    if (len_ + n > kRunBuffer) flushRun();
    uint8_t* out = buf_ + len_;
    std::memcpy(out, p_ + a, n);
    for (void* lf = lineFeeds ? std::memchr(out, '\n', n) : nullptr; lf;
         lf = std::memchr(lf, '\n', size_t(out + n - static_cast<uint8_t*>(lf))))
      *static_cast<uint8_t*>(lf) = ' ';
    if (p_[b - 1] == '\n') out[n - 1] = ' ';
    len_ += n;
  }
  if (consoleOn_ || printer_) {
    for (size_t i = a; i < b; ++i) {
      uint8_t c = shown(p_[i]);
      if (consoleOn_) consolePutChar(c);
      if (printer_) std::fputc(c, printer_);
    }
  }
  o.outColumn = uint8_t(std::min<size_t>(255, o.outColumn + n));
  o.lastOutChar = p_[b - 1];
}

// The modem's bytes of a line end, written at out; returns their end.
uint8_t* BulkWriter::lineEndAt(uint8_t* out) const {
  *out++ = '\r';
  for (int i = 0; i < v_.termNulls; ++i) *out++ = 0;
  if (v_.termLinefeeds) *out++ = '\n';
  return out;
}

void BulkWriter::gatherLineEnd() {
  if (!modemOn_) return;
  if (len_ + kMaxLineEnd > kRunBuffer) flushRun();
  len_ = size_t(lineEndAt(buf_ + len_) - buf_);
}

// newLine, with the modem's line end gathered with the text. Returns true
// when the line filled the page and the pause has run.
bool BulkWriter::lineEnd() {
  if (quiet_ && quietLineEnd(height_)) {
    devices();
    gatherLineEnd();
    if (consoleOn_ != quietConsole_) planLineEnds();
    return false;
  }
  newLineStart();
  devices();
  gatherLineEnd();
  // The pause's prompt comes after everything gathered so far.
  if (newLineFillsPage()) flushRun();
  bool paused = newLineFinish();
  planLineEnds();
  return paused;
}

// The piece from pos to a line feed at s that a paragraph start follows
// (a space): the line ends, and the spaces behind the line feed, the rest
// of the word, start the new line. Returns where the piece ends, or 0 when
// its word is too long for this writer.
size_t BulkWriter::paragraph(size_t pos, size_t s, bool joined) {
  const size_t t = s + 1, w = wordStart(pos, s);
  size_t u = t;
  while (u < n_ && p_[u] == ' ' && u - w <= kMaxWord) ++u;
  if (u - w > kMaxWord || u - t > size_t(v_.termWidth)) return 0;
  plain(pos, t, joined);
  if (lineEnd()) {
    // The pause may have changed anything: the rest of the word is
    // written as the per-word path goes on after its line end.
    paused_ = true;
    putChar(p_[t]);
    emitChars(text_.substr(t + 1, u - t - 1));
  } else {
    plain(t, u, false);
  }
  return u;
}

// Goes on from pos, just after a paragraph's line end, with the lines that
// follow as long as each is plain text ending in another paragraph start,
// and returns where it stopped: at until or beyond, after a pause, or where
// the next piece needs stretch's other cases. Nothing since the line end
// before has changed the routing or the devices.
size_t BulkWriter::paragraphs(size_t pos, size_t until) {
  const output::State& o = o_;
  const int width = v_.termWidth;
  pos = quietLines(pos, until);
  while (pos < until && !paused_ && fastOk()) {
    const int room = width - o.outColumn - 1;
    if (room < 1) break;
    const size_t end = std::min(n_, pos + size_t(room));
    const size_t s = platform::findNonPrintable(p_, pos, end);
    if (s >= end || p_[s] != '\n' || s + 1 >= n_ || p_[s + 1] != ' ') break;
    const size_t u = paragraph(pos, s, false);
    if (u == 0) break;
    if (consoleOn_) flushRun();
    pos = u;
  }
  return pos;
}

// The common case of paragraphs(), a caller reading a text on the modem
// alone with quiet line ends: the steps of paragraph(), plain() and lineEnd()
// for one line after the other, without their calls and look-ups. It stops
// before any line they would treat otherwise (and they take it then): one
// that fills the page, one whose piece is not a plain line ending in a
// paragraph start, one whose word may be too long. Should the activity hook
// change the routing, the line is finished as lineEnd() would and the loop
// ends.
size_t BulkWriter::quietLines(size_t pos, size_t until) {
  if (!quiet_ || !modemOn_ || consoleOn_ || printer_ || paused_ || !fastOk()) return pos;
  output::State& o = o_;
  const size_t width = v_.termWidth;
  const bool paging = height_ > 0 && o.outputState == OUT_NORMAL;
  const std::function<void()>& activity = output::hooks().activity;
  // Room for a line copied with its scan, its line end and its spaces.
  const size_t room = width + 16 + kMaxLineEnd + width;
  // What fastOk asks changes here only through the activity hook.
  while (pos < until) {
    if (paging && o.outLineCount + 1 == height_) break;
    if (size_t(o.outColumn) + 1 >= width) break;
    const size_t end = std::min(n_, pos + (width - o.outColumn - 1));
    if (len_ + room > kRunBuffer) flushRun();
    uint8_t* out = buf_ + len_;
    const size_t s = platform::copyPrintable(p_, pos, end, n_, out);
    if (s >= end || p_[s] != '\n' || s + 1 >= n_ || p_[s + 1] != ' ') break;
    // The spaces that start the next line. The word of the line feed starts
    // at pos or after it, so within kMaxWord from pos it is short enough.
    const size_t t = s + 1;
    size_t u = t + 1;
    while (u < n_ && p_[u] == ' ' && u - pos <= kMaxWord) ++u;
    if (u - pos > kMaxWord || u - t > width) break;
    // The line, its line feed shown as a space.
    out[s - pos] = ' ';
    len_ += t - pos;
    o.outColumn = uint8_t(std::min<size_t>(255, o.outColumn + (t - pos)));
    o.lastOutChar = '\n';
    // The quiet line end.
    if (activity) {
      activity();
      o.outColumn = 1;
      route();
      if (!modemOn_ || consoleOn_ || printer_) {
        o.lastOutChar = ' ';
        o.outLineCount = paging ? uint16_t(o.outLineCount + 1) : 0;
        gatherLineEnd();
        if (consoleOn_ != quietConsole_) planLineEnds();
        plain(t, u, false);
        if (consoleOn_) flushRun();
        return u;
      }
    } else {
      // Nothing here changes what the routing is made of.
      o.outColumn = 1;
    }
    o.lastOutChar = ' ';
    o.outLineCount = paging ? uint16_t(o.outLineCount + 1) : 0;
    out = lineEndAt(buf_ + len_);
    // The spaces of the new line, mostly one.
    *out++ = ' ';
    for (size_t k = t + 1; k < u; ++k) *out++ = ' ';
    len_ = size_t(out - buf_);
    o.outColumn = uint8_t(std::min<size_t>(255, 1 + (u - t)));
    pos = u;
    if (activity && !fastOk()) break;
  }
  return pos;
}

// Writes the stretch that starts at the word boundary pos and returns its
// length; 0 when the next word must take the per-word path.
size_t BulkWriter::stretch(size_t pos, size_t budget) {
  const int col = o_.outColumn;
  const int width = v_.termWidth;
  if (width - col - 1 < 1) return 0;
  const size_t end = std::min(n_, pos + size_t(width - col - 1));
  size_t s = platform::findNonPrintable(p_, pos, end);
  // A line feed before a printable character joins the lines: a space.
  bool joined = false;
  while (s < end && p_[s] == '\n' && s + 1 < n_ && p_[s + 1] > ' ' && p_[s + 1] < 0x7F) {
    joined = true;
    s = platform::findNonPrintable(p_, s + 1, end);
  }
  route();
  planLineEnds();
  size_t used = 0;
  if (s == end) {
    size_t q = end;
    while (q > pos && !boundary(pos, q)) --q;
    plain(pos, q, joined);
    used = q - pos;
  } else if (p_[s] == '\n' && s + 1 == n_) {
    plain(pos, n_, joined);
    used = n_ - pos;
  } else if (p_[s] == '\n' && p_[s + 1] == ' ') {
    if (size_t u = paragraph(pos, s, joined)) {
      used = paragraphs(u, pos + budget) - pos;
      if (!paused_) resumeAt_ = pos + used;
    }
  }
  if (used == 0) {
    // Up to the word that holds the byte this writer does not handle.
    size_t w = wordStart(pos, s);
    plain(pos, w, joined);
    used = w - pos;
  }
  // With the console on, the modem gets each stretch at once, so that a
  // stuck modem is reported where the console's text stands.
  if (consoleOn_) flushRun();
  return used;
}

int BulkWriter::run() {
  output::State& o = output::state();
  size_t pos = 0;
  int result = 0;
  // The first word is written and looked after on its own: a key waiting
  // before the text began stops it there.
  bool exact = true;
  size_t sinceCheck = 0, sinceClock = 0;
  int64_t lastTick = 0;
  while (pos < n_ &&
         (o.outputState == OUT_NORMAL || o.outputState == OUT_JUMP || o.outputState == OUT_NOSTOP)) {
    size_t used = 0;
    paused_ = false;
    if (!exact && fastOk()) {
      const size_t budget = std::min(kCheckBytes - sinceCheck, kClockBytes - sinceClock);
      // Straight on with the lines after a stretch that ended in a
      // paragraph start: only the clock was read since.
      if (resumeAt_ == pos) used = paragraphs(pos, pos + budget) - pos;
      resumeAt_ = used && !paused_ ? pos + used : std::string_view::npos;
      if (!used) used = stretch(pos, budget);
    }
    if (used) {
      pos += used;
      sinceCheck += used;
      sinceClock += used;
      bool look = paused_ || pos == n_ || sinceCheck >= kCheckBytes;
      if (!look && sinceClock >= kClockBytes) {
        sinceClock = 0;
        look = platform::coarseMs() != lastTick;
      }
      if (!look) continue;
    } else {
      flushRun();
      emitWord(nextWord(text_, pos));
      exact = false;
    }
    // The port has everything written so far before it is looked at, as
    // it would have byte by byte.
    flushRun();
    resumeAt_ = std::string_view::npos;
    result = checkOutputKeys();
    sinceCheck = sinceClock = 0;
    lastTick = platform::coarseMs();
    if (result) break;
    // As in the per-word path: a stop at a pause or by a lost carrier.
    if (o.outputState == OUT_NEXT || o.outputState == OUT_STOP) {
      result = 1;
      break;
    }
    // A look takes one key. When the reader typed ahead, the next word is
    // looked after on its own again, as each word would be, until nothing
    // waits.
    exact = keyWaiting();
  }
  flushRun();
  return result;
}

}  // namespace

void setBulkOutput(bool on) { gBulk = on; }
bool bulkOutput() { return gBulk; }

int putStringBulk(std::string_view text) { return BulkWriter(text).run(); }

}  // namespace terminal
