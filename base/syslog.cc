// The trap file and the pending aide message.
#include "base/syslog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "base/config_record.h"
#include "base/crash.h"
#include "base/datetime.h"
#include "base/misc.h"
#include "base/system.h"
#include "base/private_file.h"
#include "base/device_error.h"

namespace core {

namespace {
// Empty until setAidePoster runs; postAideMessage tests it before the call, since calling an empty
// std::function throws.
AidePoster gPoster;
std::function<std::string()> gRoomSource;

// The Aide room is room 2 of every installation.
constexpr int kAideRoom = 2;
// Shorter notes say nothing worth a message.
constexpr size_t kMinAideText = 10;
}  // namespace

namespace syslog {
namespace {
State gState;
}
State& state() { return gState; }
// Closes the streams before the assignment drops the only pointers to them. The poster, the room
// source and aidemsg.tmp on disk are left alone.
void resetState() {
  if (gState.trapFile) std::fclose(gState.trapFile);
  if (gState.aideFile) std::fclose(gState.aideFile);
  gState = State{};
}
}  // namespace syslog

void setAidePoster(AidePoster poster) { gPoster = std::move(poster); }
void setLoggedInRoomSource(std::function<std::string()> source) { gRoomSource = std::move(source); }
std::string loggedInRoomName() { return gRoomSource ? gRoomSource() : std::string(); }

// Calling it again while the file is open keeps the same stream and returns true.
bool openTrapFile() {
  auto& s = syslog::state();
  if (s.trapFile) return true;
  if (cfg().trapFile.empty()) return false;
  // The trap file names the callers and what they did.
  s.trapFile = platform::openPrivateFile(resolvePath(cfg().trapFile), "a");
  return s.trapFile != nullptr;
}

void closeTrapFile() {
  auto& s = syslog::state();
  if (s.trapFile) std::fclose(s.trapFile);
  s.trapFile = nullptr;
}

std::string trapStamp(time_t when) { return formatDate(19, "%y%b%D %X", when); }

void logLine(std::string_view text, int category) {
  auto& s = syslog::state();
  // The range is tested before category indexes the trap array.
  if (category < 0 || category >= kTrapCategories || !cfg().trap[size_t(category)]) return;
  if (!s.trapFile) return;
  std::string line = trapStamp();
  line += ":  ";
  line += text;
  line += '\n';
  // Cleared so that the code given to the error handler comes from this write and not from an
  // earlier call.
  errno = 0;
  // Flushing after each line hands it to the system at once instead of leaving it in the stdio
  // buffer.
  if (std::fwrite(line.data(), 1, line.size(), s.trapFile) != line.size() ||
      std::fflush(s.trapFile) != 0) {
    terminal::deviceErrorHandler(errno, terminal::DeviceOp::Write, resolvePath(cfg().trapFile));
    // The error flag is sticky; clearing it lets the next line start afresh.
    std::clearerr(s.trapFile);
  }
}

std::string aideFilePath() {
  std::string dir = resolvePath(cfg().tempPath);
  // Without a temp path the file lands in the current directory. Otherwise "/tmp" and "/tmp/" both
  // give "/tmp/aidemsg.tmp".
  if (dir.empty()) return "aidemsg.tmp";
  if (dir.back() != '/') dir += '/';
  return dir + "aidemsg.tmp";
}

void aideMessage(const char* format, ...) {
  auto& s = syslog::state();
  // The first call of a message starts a new file, removing any leftover; later calls add to the
  // open stream.
  if (!s.aideFile) {
    std::string path = aideFilePath();
    std::remove(path.c_str());
    s.aideFile = std::fopen(path.c_str(), "w");
    if (!s.aideFile) systemCrash("misc", __LINE__, "Can not open AIDEMSG.TMP!");
  }
  va_list ap;
  va_start(ap, format);
  errno = 0;
  int n = std::vfprintf(s.aideFile, format, ap);
  va_end(ap);
  if (n < 0 || std::ferror(s.aideFile)) {
    terminal::deviceErrorHandler(errno, terminal::DeviceOp::Write, aideFilePath());
    std::clearerr(s.aideFile);
  }
}

// A suspended message has no open stream but still counts as pending.
bool aideMessagePending() { return syslog::state().aideFile || syslog::state().aideSuspended; }

void postAideMessage() {
  auto& s = syslog::state();
  // A suspended message is not posted either; resumeAideFile has to come first.
  if (!s.aideFile) return;
  // Closing flushes the buffered text, so the read below sees the whole message.
  std::fclose(s.aideFile);
  s.aideFile = nullptr;
  std::string path = aideFilePath();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) systemCrash("misc", __LINE__, "AIDEMSG.TMP file not found during aide message save!");
  int limit = cfg().maxText;
  // Keeps the limit within 1 to kMessageTextMax. A negative value would otherwise turn huge in the
  // size_t cast.
  if (limit <= 0 || limit > kMessageTextMax) limit = kMessageTextMax;
  AideNote note;
  note.text = readNulString(in, size_t(limit));
  std::fclose(in);
  // Removed before the length test, so a note too short to post leaves no file behind.
  std::remove(path.c_str());
  if (note.text.size() < kMinAideText) return;
  note.author = cfg().nodeName;
  note.room = kAideRoom;
  if (gPoster) {
    gPoster(note);
  } else {
    consoleText(note.text);
    consoleText("\n");
  }
}

void discardAideMessage() {
  auto& s = syslog::state();
  if (s.aideFile) std::fclose(s.aideFile);
  s.aideFile = nullptr;
  // Makes a later resumeAideFile do nothing instead of creating an empty file.
  s.aideSuspended = false;
  std::remove(aideFilePath().c_str());
}

void suspendAideFile() {
  auto& s = syslog::state();
  // With nothing pending the flag stays false, so the matching resumeAideFile opens nothing.
  if (!s.aideFile) return;
  std::fclose(s.aideFile);
  // The pending state survives as the file itself; resumeAideFile finds it.
  s.aideFile = nullptr;
  s.aideSuspended = true;
}

void resumeAideFile() {
  auto& s = syslog::state();
  if (!s.aideSuspended) return;
  s.aideSuspended = false;
  // Append mode keeps the text collected before the suspension.
  s.aideFile = std::fopen(aideFilePath().c_str(), "a");
  if (!s.aideFile) systemCrash("misc", __LINE__, "Can not open AIDEMSG.TMP!");
}

}  // namespace core
