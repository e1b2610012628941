// The network call and its file exchange. See net_call.h for the order of
// the two sides; what the files hold is net_message.h's business.
#include "network/net_call.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "login/accounting.h"
#include "base/external_file.h"
#include "terminal/idle.h"
#include "base/misc.h"
#include "base/signals.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messaging/entry.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "base/clock.h"
#include "base/private_file.h"
#include "rooms/room_record.h"
#include "rooms/room_tab.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/run_program.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace network {

using terminal::consolePrintf;

namespace call {
namespace {
State gState;
Hooks gHooks;
}  // namespace
State& state() { return gState; }
// The hooks are left alone here, so a fake transfer put in by a test, or the cron callback,
// outlives a reset of the state.
void resetState() { gState = State{}; }
Hooks& hooks() { return gHooks; }
}  // namespace call

namespace {

constexpr const char* kMesgTmp = "mesg.tmp";
constexpr const char* kRoomReq = "roomreq.tmp";
constexpr const char* kInMark = "netin.tmp";   // whose files #TEMPPATH holds
// Characters of a modem line past this length are dropped, not treated as an error; the longest
// spelling in kResponses has 12.
constexpr size_t kResponseMax = 30;
constexpr size_t kWaitMax = 80;
constexpr int32_t kTransferWaitMax = 3600;
constexpr int32_t kFarHangUpWait = 5;   // seconds

// The index in this table is the Response value, so the order must match the enum: entry 7 is
// "BUSY" and RESP_BUSY is 7.
const char* const kResponses[] = {"OK",         "CONNECT",     "RING",  "NO CARRIER",
                                  "ERROR",      "CONNECT 1200", "NO DIALTONE", "BUSY",
                                  "NO ANSWER",  "UNKNOWN",     "CONNECT 2400"};

bool debug() { return core::state().debugMode; }
std::string homeDir() { return core::resolvePath(core::cfg().homePath); }
std::string tempDir() { return core::resolvePath(core::cfg().tempPath); }
std::string inDir(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// A key at the console aborts the call; so does the board's end (SIGTERM).
bool consoleKey() {
  core::applyShutdownRequest();
  if (core::state().exitRequest) return true;
  terminal::ConsoleInput& in = terminal::consoleInput();
  if (!in.keyWaiting()) return false;
  in.getKey();
  return true;
}

void discardModemInput() {
  while (terminal::portGetByte() >= 0) {
  }
}

// A local link has no carrier to lose, so with netLocal set this is false whatever the line
// reports.
bool carrierGone() { return !call::state().netLocal && !terminal::carrierDetect(); }

// Deletes the files of dir whose names match the pattern (case ignored).
void deleteMatching(const std::string& dir, const char* pattern) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  // Names are collected first and removed after closedir(), because deleting entries while
  // readdir() is walking the directory can upset the walk.
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.' && core::wildMatch(e->d_name, pattern)) doomed.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& n : doomed) std::remove(inDir(dir, n).c_str());
}

std::vector<std::string> matching(const std::string& dir, const char* pattern) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.' && core::wildMatch(e->d_name, pattern)) names.push_back(e->d_name);
  ::closedir(d);
  // The order is that of the characters, not of the numbers: room.10 comes before room.2. The
  // receiver goes by file name, so this does no harm.
  std::sort(names.begin(), names.end());
  return names;
}

// The node's protocol on the line, as the transfer menus run it: the
// template's %f is the file list, each name one argument.
bool runProtocol(bool send, const std::string& dir, const std::vector<std::string>& files) {
  const NodeRecord& n = state().netNode;
  // Only the first letter of the protocol name selects the entry, in either case; an empty name
  // becomes 0.
  int letter = n.protocol.empty() ? 0 : std::tolower(uint8_t(n.protocol[0]));
  const core::Protocol* p = core::protocolAt(core::protocolNumber(letter));
  if (p == nullptr) {
    consolePrintf("\n No protocol '%s' for %s!\n ", n.protocol.c_str(), n.name.c_str());
    core::aideMessage(" \n No transfer protocol '%s'.", n.protocol.c_str());
    state().netError = true;
    return false;
  }
  const std::string& tmpl = send ? p->send : p->receive;
  // A '$' in the template selects shell quoting for the file names; a template without one gets
  // plain argument quoting.
  bool shell = !tmpl.empty() && tmpl.find('$') != std::string::npos;
  std::string list;
  for (const std::string& f : files) {
    if (!list.empty()) list += ' ';
    list += shell ? core::shellQuote(f) : core::argQuote(f);
  }
  std::string port = std::to_string(core::cfg().mdata);
  std::string speed = std::to_string(terminal::rateOf(terminal::modem::state().baudIndex));
  std::string app = core::cfg().application;
  // The letters and the values pair up by position: %f is the file list, %p the port, %s the
  // speed, %a the application and %n the node name. A new value needs its letter at the same
  // place.
  std::string cmd = core::expandTemplate(tmpl.c_str(), "fpsan",
                                         {list.c_str(), port.c_str(), speed.c_str(), app.c_str(),
                                          n.name.c_str()});
  // The file names are relative to dir, so the program has to be started there. The change back to
  // the home directory follows whether or not the transfer worked.
  if (core::changeDir(dir) != 1) return false;
  terminal::runTransferProgram(cmd);
  core::changeDir(homeDir());
  const platform::ChildResult& r = terminal::runner::state().last;
  // Exit status 0 is not enough: a transfer during which the carrier dropped counts as failed too.
  return r.started && r.exitCode == 0 && !r.carrierLost;
}

bool transfer(bool send, const std::string& dir, const std::vector<std::string>& files) {
  // An installed hook replaces the whole protocol run, including the protocol lookup and the
  // changes of directory.
  if (call::hooks().transfer) return call::hooks().transfer(send, dir, files);
  return runProtocol(send, dir, files);
}

// The node's mail file in #HOMEPATH, in whatever case it was made.
std::string mailPath() {
  std::string path = inDir(homeDir(), state().netNode.mailFile);
  std::string found = core::dosFindName(path);
  return found.empty() ? path : found;
}

// Copies the mail file to mesg.tmp for the transfer; false (and nothing
// made) when the copy cannot be written whole. bytes: what the copy holds.
bool copyMail(const std::string& from, const std::string& to, long& bytes) {
  bytes = 0;
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  std::FILE* out = platform::openPrivateFile(to, "wb");
  bool ok = out != nullptr;
  char buf[8192];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    ok = std::fwrite(buf, 1, n, out) == n;
    bytes += long(n);
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) std::remove(to.c_str());
  return ok;
}

// Cuts the first n bytes, now delivered, from the mail file; mail routed to
// the node since stays. The rest goes to a new file that replaces the old
// one in a single rename, so a board killed on the way still holds the
// whole file and merely sends it again.
void cutDeliveredMail(const std::string& path, long n) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return;
  std::string rest;
  if (std::fseek(in, n, SEEK_SET) == 0) {
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) rest.append(buf, got);
  }
  bool readOk = !std::ferror(in);
  std::fclose(in);
  if (!readOk) return;
  if (rest.empty()) {
    std::remove(path.c_str());
    return;
  }
  const std::string tmp = inDir(homeDir(), "mesg.new");
  std::FILE* out = platform::openPrivateFile(tmp, "wb");
  bool ok = out != nullptr && std::fwrite(rest.data(), 1, rest.size(), out) == rest.size() &&
            std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(tmp.c_str());
    core::logLine("Can not shorten " + state().netNode.mailFile + ": " + std::strerror(errno),
                  core::TRAP_ERROR);
  }
}

}  // namespace

void settleSentMail(bool delivered) {
  call::State& cs = call::state();
  if (cs.mailTaken && delivered) cutDeliveredMail(mailPath(), cs.mailSent);
  cs.mailTaken = false;
  cs.mailSent = 0;
}

namespace {

// The mark beside the received files: the node they came from, and how far
// they got: 'M' the mail file, 'B' the batch of room files as they arrive
// (room.0 ... for r rooms), 'R' the batch renamed to roomin.N. It goes with
// the files once they are incorporated; found at the start of an exchange,
// it tells of a board stopped before it could store them.
void markReceived(char stage, int rooms = 0) {
  const std::string path = inDir(tempDir(), kInMark);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n%c %d\n", state().netNode.name.c_str(), stage, rooms);
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
}

// Gives the slot of the first room in use with that name (case ignored), or -1. Slots not in use
// are passed over even if they still hold a name.
int localRoomNamed(const std::string& name) {
  const auto& tab = rooms::roomTab();
  for (int i = 0; i < core::MAXROOMS; ++i)
    if ((tab[size_t(i)].flags & rooms::roomFlag::kInUse) && core::sameName(tab[size_t(i)].name, name))
      return i;
  return -1;
}

bool readWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  // The size is tested before each append, so with full 4096-byte blocks the text stops at 16
  // blocks, exactly 65536 bytes; the block read after that is thrown away.
  size_t n;
  // A request is a list of room names; a file far larger than any list is
  // read no further.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < 65536) out.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

// --- pure parts ----------------------------------------------------------------

int responseCode(std::string_view line) {
  // The whole line must match (case ignored), so "CONNECT 9600" is RESP_UNKNOWN. That does not end
  // dialling, because dialNode() takes the carrier as proof of success, not the text.
  for (int i = 0; i < int(std::size(kResponses)); ++i)
    if (i != RESP_UNKNOWN && core::sameName(line, kResponses[i])) return i;
  return RESP_UNKNOWN;
}

const char* responseText(int code) {
  return code >= 0 && code < int(std::size(kResponses)) ? kResponses[code] : kResponses[RESP_UNKNOWN];
}

bool responseFails(int code) {
  return code == RESP_NO_CARRIER || code == RESP_ERROR || code == RESP_NO_DIALTONE ||
         code == RESP_BUSY || code == RESP_NO_ANSWER;
}

// The window keeps the length of the target from here on, which lets feed() compare the two
// directly.
WaitWindow::WaitWindow(std::string_view target) : target_(target), window_(target.size(), '\0') {}

// Each byte pushes the oldest one out. With target "in:" and input "login:", the window runs
// through "log", "ogi" and "gin" and matches at the sixth byte. An empty target matches at the
// first byte of any kind.
bool WaitWindow::feed(uint8_t c) {
  if (window_.empty()) return true;
  window_.erase(0, 1);
  window_.push_back(char(c));
  return core::sameName(window_, target_);
}

// The names "A" and "B" give the five bytes A, NUL, B, NUL, NUL; an empty list gives a single NUL.
// An empty name among the others would end the list for the reader at that point.
std::string roomRequestImage(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    out += n;
    out += '\0';
  }
  out += '\0';
  return out;
}

std::vector<std::string> parseRoomRequest(std::string_view data) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\0', at);
    // A last name without its NUL is still accepted: it runs to the end of the data, and the next
    // start lies past the end, which stops the loop.
    if (end == std::string_view::npos) end = data.size();
    std::string_view name = data.substr(at, end - at);
    if (name.empty()) break;
    names.emplace_back(name.substr(0, 30));
    at = end + 1;
  }
  return names;
}

// On failure names is left as it was; on success its old contents are replaced.
bool readRoomRequest(const std::string& path, std::vector<std::string>& names) {
  std::string request;
  if (!readWholeFile(path, request)) return false;
  names = parseRoomRequest(request);
  return true;
}

// --- dialling and logging in ---------------------------------------------------

bool dialNode() {
  const NodeRecord& n = state().netNode;
  const core::ConfigRecord& c = core::cfg();
  discardModemInput();
  consolePrintf("\n \n Dialing...");
  if (debug()) consolePrintf("(%s%s)", c.dialPref.c_str(), n.phone.c_str());
  terminal::setBaud(n.baud);
  core::idleEvent(core::IDLE_ACTIVITY);
  terminal::modemSendString(c.dialInit);
  terminal::modemSendString("\r");
  // Time for a modem to digest its dial set-up; the built-in one needs none.
  if (!terminal::lineSettlesAtOnce()) terminal::lineSleep(2000);
  discardModemInput();
  terminal::modemSendString(c.dialPref + n.phone);
  terminal::modemSendString("\r");

  int64_t start = terminal::lineNowMs();
  std::string response;
  const char* why = nullptr;
  std::string failed;
  for (;;) {
    if (terminal::lineNowMs() - start > int64_t(n.dialTimeout) * 1000) {
      why = "timeout ";
      break;
    }
    if (consoleKey()) {
      why = "aborted ";
      break;
    }
    if (call::state().netLocal || terminal::carrierDetect()) {
      consolePrintf("success");
      terminal::carrier::State& cs = terminal::carrier::state();
      // Our own call: the carrier watch must not greet it as a caller.
      cs.haveCarrier = cs.modStat = true;
      cs.newCarrier = cs.justLostCarrier = false;
      return true;
    }
    int b = terminal::portGetByte();
    if (b < 0) {
      terminal::lineWait(100);
      continue;
    }
    if (debug()) consolePrintf("%c", char(b));
    if (b == '\r') continue;
    if (b != '\n') {
      if (response.size() < kResponseMax) response += char(b);
      continue;
    }
    if (debug()) consolePrintf("\n(decoding response '%s')\n", response.c_str());
    int code = responseCode(response);
    if (debug()) {
      if (code == RESP_UNKNOWN) consolePrintf("(response not found)\n");
      consolePrintf("\n(response was %d:%s)\n", code, responseText(code));
    }
    if (responseFails(code)) {
      failed = responseText(code);
      break;
    }
    response.clear();
  }
  if (why) consolePrintf("%s", why);
  else consolePrintf("failed: %s ", failed.c_str());
  return false;
}

// True when the text has been received, false on timeout, on a key at the console or when the text
// is too long. An empty text is satisfied by the first byte that arrives.
bool waitFor(const std::string& text) {
  if (text.size() >= kWaitMax) {
    consolePrintf("'W' string too long!\n");
    return false;
  }
  WaitWindow window(text);
  int64_t start = terminal::lineNowMs();
  // The limit runs from the start of the wait, so a node that keeps sending other text does not
  // extend it.
  int64_t limit = int64_t(state().netNode.waitTimeout) * 1000;
  for (;;) {
    if (terminal::lineNowMs() - start > limit) return false;
    if (consoleKey()) return false;
    int b = terminal::portGetByte();
    if (b < 0) {
      terminal::lineWait(100);
      continue;
    }
    if (debug()) consolePrintf("%c", char(b));
    if (window.feed(uint8_t(b))) return true;
  }
}

namespace {

void pauseFor(const std::string& arg) {
  if (debug()) consolePrintf("Pause For (%s)", arg.c_str());
  // Text that is not a number counts as 0 seconds, so the pause ends at once.
  int64_t end = terminal::lineNowMs() + int64_t(std::atol(arg.c_str())) * 1000;
  while (terminal::lineNowMs() < end) {
    // Bytes that arrive during the pause are read and dropped, so a W step after a P step sees
    // just what comes later.
    int b = terminal::portGetByte();
    if (b < 0) {
      // The wait is cut to the time remaining, so with 40 ms left it asks for 40 and not 100.
      terminal::lineWait(int(std::min<int64_t>(100, end - terminal::lineNowMs())));
      continue;
    }
    if (debug()) consolePrintf("%c", char(b));
  }
}

}  // namespace

bool loginScript() {
  consolePrintf("\n Logging in...");
  // splitArgs() needs a writable buffer, so it works on a copy and the node record keeps its
  // script.
  std::string line = state().netNode.login;
  line.append(2, '\0');
  char* args[core::kMaxArgs];
  int n = core::splitArgs(args, line.data());
  // The walk starts at the second word; args[0] is not taken as a step.
  for (int i = 1; i < n; ++i) {
    char letter = char(std::toupper(uint8_t(args[i][0])));
    bool takesArg = letter == 'P' || letter == 'S' || letter == 'W' || letter == '!';
    // An unknown word is skipped by itself, so the word after it is examined as a step and not as
    // its argument.
    if (!takesArg) continue;
    // Taking the argument also moves i past it. A step at the end of the line without an argument
    // gets an empty one.
    std::string arg = i + 1 < n ? args[++i] : "";
    switch (letter) {
      case 'P':
        pauseFor(arg);
        break;
      case 'S':
        terminal::modemSendString(arg);
        break;
      case 'W':
        if (debug()) consolePrintf("Wait For (%s)", arg.c_str());
        // A failed wait is what makes the script fail; the results of sending text and of running
        // a program are not looked at.
        if (!waitFor(arg)) {
          consolePrintf("failed");
          return false;
        }
        break;
      case '!':
        terminal::runProgram(arg);
        break;
    }
  }
  consolePrintf("success\n\n");
  return true;
}

// --- the exchange --------------------------------------------------------------

bool sendFiles() {
  State& st = state();
  call::State& cs = call::state();
  const std::string home = homeDir();
  const std::string temp = tempDir();

  consolePrintf(" Sending mail file.\n");
  const std::string mail = mailPath();
  if (std::FILE* f = platform::openPrivateFile(mail, "ab")) std::fclose(f);
  // A mesg.tmp found here is the copy of a send that never finished (the
  // board was stopped in the middle): the mail file still holds its bytes.
  const std::string out = inDir(home, kMesgTmp);
  std::remove(out.c_str());
  if (!copyMail(mail, out, cs.mailSent)) {
    consolePrintf("Error copying %s: %s\n", st.netNode.mailFile.c_str(), std::strerror(errno));
    return false;
  }
  cs.mailTaken = true;
  bool mailGone = transfer(true, home, {kMesgTmp});
  std::remove(out.c_str());
  if (!mailGone || carrierGone()) return false;

  consolePrintf(" Receiving room request file.\n");
  std::remove(inDir(temp, kRoomReq).c_str());
  bool received = transfer(false, temp, {});
  std::vector<std::string> names;
  if (!readRoomRequest(inDir(temp, kRoomReq), names)) {
    consolePrintf("Error opening roomreq.tmp: %s\n", std::strerror(errno));
    return false;
  }
  if (!received || carrierGone()) return false;

  consolePrintf(" Fetching:\n");
  int shown = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    int room = localRoomNamed(name);
    if (room >= 0 && canNodeSee(room)) {
      if (debug()) core::logLine("Room requested by remote: " + name, core::TRAP_NETWORK);
      consolePrintf(" %-*s  ", 30, name.c_str());
      if (++shown % 2 == 0) consolePrintf("\n");
      exportRoom(room, "room." + std::to_string(k));
    } else {
      if (shown % 2 != 0) consolePrintf("\n");
      shown = 0;
      consolePrintf(" Can't see or find %s.\n", name.c_str());
      core::aideMessage(" \n '%s' room not found for remote.", name.c_str());
      st.netError = true;
    }
  }
  if (shown % 2 != 0) consolePrintf("\n");
  std::remove(inDir(temp, kRoomReq).c_str());

  consolePrintf(" Sending message files.\n");
  std::vector<std::string> files = matching(temp, "room.*");
  // The other side waits for a transfer to begin whatever we have; an
  // empty batch would leave it waiting for the full hour, so a request we
  // could answer with nothing gets one empty file it does not use.
  if (files.empty()) {
    if (std::FILE* f = std::fopen(inDir(temp, "room.nil").c_str(), "wb")) std::fclose(f);
    files.push_back("room.nil");
  }
  bool ok = transfer(true, temp, files);
  deleteMatching(temp, "room.*");
  // The protocol's own end of the batch is the proof that it arrived: the
  // answering side hangs up as soon as its last file is in, so the carrier
  // may already be gone here without anything lost.
  return ok;
}

bool receiveFiles() {
  State& st = state();
  call::State& cs = call::state();
  const std::string temp = tempDir();
  if (carrierGone()) return false;

  std::remove(inDir(temp, kMesgTmp).c_str());
  consolePrintf(" Receiving mail file.\n");
  cs.mailIn = true;
  markReceived('M');
  if (!transfer(false, temp, {}) || carrierGone()) return false;

  std::string names;
  std::string local, remote;
  int r = 0;
  if (firstRoom(local, remote)) {
    do {
      names += remote;
      names += '\0';
      ++r;
    } while (nextRoom(local, remote));
  }
  names += '\0';
  cs.requested = r;
  std::FILE* f = std::fopen(inDir(temp, kRoomReq).c_str(), "wb");
  if (f == nullptr || std::fwrite(names.data(), 1, names.size(), f) != names.size()) {
    consolePrintf("Error opening roomreq.tmp: %s\n", std::strerror(errno));
    if (f) std::fclose(f);
    return false;
  }
  std::fclose(f);
  core::changeDir(homeDir());

  consolePrintf(" Sending room request file.\n");
  bool sent = transfer(true, temp, {kRoomReq});
  std::remove(inDir(temp, kRoomReq).c_str());
  if (!sent || carrierGone()) return false;

  discardModemInput();
  consolePrintf(" Waiting for transfer:     ");
  int32_t start = terminal::clockSeconds();
  int32_t shownSecs = -1;
  while (terminal::rxEmpty() && !carrierGone()) {
    int32_t secs = terminal::clockSeconds() - start;
    if (secs != shownSecs) {
      consolePrintf("\b\b\b\b%4ld", long(secs));
      shownSecs = secs;
    }
    if (secs > kTransferWaitMax || consoleKey()) {
      consolePrintf(" network attempt aborted.\n");
      terminal::hangUp();
      return false;
    }
    terminal::lineWait(200);
  }
  consolePrintf("\n");
  if (carrierGone()) return false;

  consolePrintf(" Receiving message files.\n");
  cs.roomsIn = true;
  markReceived('B', r);
  bool ok = transfer(false, temp, {}) && !carrierGone();
  // The files that came are kept by request also when the batch broke off:
  // what arrived whole of them is incorporated all the same.
  for (int k = 0; k < r; ++k) {
    std::string from = inDir(temp, "room." + std::to_string(k));
    std::string to = inDir(temp, "roomin." + std::to_string(k));
    std::remove(to.c_str());
    std::rename(from.c_str(), to.c_str());
  }
  markReceived('R', r);
  (void)st;
  return ok;
}

// Our protocol is done with the last batch before the far side's is: its
// receiver still waits for the sender's closing bytes. Hanging up at once
// kills it there, and the node then counts the whole exchange as failed
// and sends its mail again next time. The node hangs up itself as soon as
// it has everything, so wait for that, a few seconds at most.
void awaitFarHangUp() {
  if (call::state().netLocal) return;
  const int32_t start = terminal::clockSeconds();
  while (terminal::carrierDetect() && terminal::clockSeconds() - start < kFarHangUpWait)
    terminal::lineSleep(100);
}

namespace {

// What both sides do once the files have passed.
void exchangeDone() {
  settleSentMail(true);
  incorporate();
  if (call::hooks().networked) call::hooks().networked(state().netNode.name);
}

// A broken exchange keeps all it was to send, and still takes in whatever
// of the node's files had come before the break: a message that arrived
// whole is stored (a torn last one is not), and its second copy at the next
// exchange is caught as a duplicate.
void exchangeBroken() {
  settleSentMail(false);
  const call::State& cs = call::state();
  if (cs.mailIn || cs.roomsIn) incorporate(false);
  core::changeDir(homeDir());
}

// Files a node sent that were never stored: the board was stopped after
// they came (the node, its side done, will not send them again). They are
// incorporated now, under that node's block, before this exchange clears
// #TEMPPATH; what had been stored already is caught as a duplicate.
void takeInLeftovers() {
  const std::string temp = tempDir();
  std::FILE* f = std::fopen(inDir(temp, kInMark).c_str(), "rb");
  if (f == nullptr) return;
  char name[64] = {}, stageLine[32] = {};
  bool read = std::fgets(name, sizeof name, f) != nullptr && std::fgets(stageLine, sizeof stageLine, f) != nullptr;
  std::fclose(f);
  std::remove(inDir(temp, kInMark).c_str());
  name[std::strcspn(name, "\r\n")] = '\0';
  char stage = stageLine[0];
  int rooms = std::atoi(stageLine + (stageLine[0] ? 1 : 0));
  State& st = state();
  const NodeRecord current = st.netNode;
  if (read && name[0] != '\0' && readNode(name)) {
    core::logLine(std::string("Incorporating what ") + name + " sent before the board stopped",
                  core::TRAP_NETWORK);
    // Room files still under their sent names arrived in a batch the board
    // never got to the end of.
    if (stage == 'B')
      for (int k = 0; k < rooms && k < 1000; ++k)
        std::rename(inDir(temp, "room." + std::to_string(k)).c_str(),
                    inDir(temp, "roomin." + std::to_string(k)).c_str());
    std::string local, remote;
    int k = 0;
    for (bool more = stage != 'M' && firstRoom(local, remote); more; more = nextRoom(local, remote), ++k) {
      const std::string file = "roomin." + std::to_string(k);
      int room = rooms::lookupRoom(local);
      if (room >= 0) importFile(room, file, local, remote);
      std::remove(inDir(temp, file).c_str());
    }
    importFile(rooms::MAILROOM, kMesgTmp, "", "");
  }
  std::remove(inDir(temp, kMesgTmp).c_str());
  st.netNode = current;
  core::changeDir(homeDir());
}

// Both sides start from the block of the node whose account is logged in,
// with none of its mail taken yet.
bool loadNodeOfAccount() {
  call::State& cs = call::state();
  cs.mailTaken = cs.mailIn = cs.roomsIn = false;
  cs.mailSent = 0;
  if (readNode(users::state().curUser.name)) {
    takeInLeftovers();
    return true;
  }
  consolePrintf("\n No %s entry!\n ", kNodesFile);
  return false;
}

}  // namespace

bool callNode() {
  State& st = state();
  call::State& cs = call::state();
  if (!loadNodeOfAccount()) return false;
  if (!cs.netLocal && (!dialNode() || !loginScript())) return false;
  st.netError = false;
  const std::string temp = tempDir();
  core::changeDir(temp);
  deleteMatching(temp, "room.*");
  deleteMatching(temp, "roomin.*");
  if (receiveFiles() && sendFiles()) {
    awaitFarHangUp();
    exchangeDone();
    return true;
  }
  exchangeBroken();
  return false;
}

bool answerNode() {
  State& st = state();
  if (!loadNodeOfAccount()) return false;
  const NodeRecord& n = st.netNode;
  if (debug()) {
    consolePrintf("Node:  \"%s\" \"%s\"\n", n.name.c_str(), n.region.c_str());
    consolePrintf("Phone: \"%s\" %d\n", n.phone.c_str(), int(n.dialTimeout));
    consolePrintf("Login: \"%s\" %d\n", n.login.c_str(), int(n.waitTimeout));
    consolePrintf("Baud:  %d    Protocol: \"%s\"\n ", int(n.baud), n.protocol.c_str());
    consolePrintf("Expire:%d    Waitout:  %d\n", int(n.expire), int(n.waitTimeout));
  }
  st.netError = false;
  const std::string temp = tempDir();
  core::changeDir(temp);
  deleteMatching(temp, "room.[0-9]*");
  deleteMatching(temp, "roomin.*");
  // Exporting a room moves the account's mark for it to this login, and
  // the logout that follows saves the account whatever became of the call.
  // A failed exchange must not count as delivered what never arrived: the
  // marks go back to where the login put them, and the next exchange
  // offers the same messages again.
  const auto marks = users::state().curUser.roomVisit;
  if (sendFiles() && receiveFiles()) {
    exchangeDone();
    return true;
  }
  users::state().curUser.roomVisit = marks;
  exchangeBroken();
  return false;
}

bool netCallout(const std::string& node) {
  discardModemInput();
  users::session::state().msgsEntered = users::session::state().msgsRead = 0;
  int idx = users::findUser(node);
  if (idx < 0 || !users::loginNodeAccount(idx)) {
    consolePrintf("\n No such node in userlog!");
    call::state().netLocal = false;
    return false;
  }
  core::idleEvent(core::IDLE_ACTIVITY);
  core::logLine("NetCallout " + node, core::TRAP_NETWORK);

  bool ok = callNode();
  if (ok) {
    const std::string name = users::state().curUser.name;
    users::netLogout(true);
    terminal::output::State& out = terminal::output::state();
    uint8_t was = out.outputState;
    out.outputState = terminal::OUT_NOSTOP;
    consolePrintf("Networked with \"%s\"\n ", name.c_str());
    out.outputState = was;
    if (core::cfg().accounting) core::guestAccounting();
    messages::entry::state().haveAborted = false;
  } else {
    users::netLogout(false);
  }

  terminal::carrier::State& c = terminal::carrier::state();
  c.onConsole = false;
  terminal::output::state().whichIO = terminal::IO_MODEM;
  terminal::lineSleep(1000);
  // The call was ours: its end is no caller's lost carrier.
  c.haveCarrier = c.modStat = c.newCarrier = c.justLostCarrier = false;
  terminal::initModem();
  call::state().netLocal = false;
  return ok;
}

}  // namespace network
