// The file-information commands: the Read menu's listing, the description
// files, and the aide and sysop commands that set, register, move and hide
// files and their records.
//
// Every name a caller types is checked by findTypedFile, so that it names a
// file of the room's directory and nothing beyond it. Each command changes
// into the room's directory for its work and back to #HOMEPATH after it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/datetime.h"
#include "base/syslog.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "files/file_info.h"

#include "files/directory.h"
#include "messaging/entry.h"
#include "platform/file_attr.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/state.h"

namespace files {

namespace {

using terminal::colourPrintf;
using terminal::newLine;
using terminal::userPrintf;

// What the listings show of one file of the directory.
struct ListedFile {
  std::string name;   // lower case, as the scan gives it
  std::string date;   // yyMmmdd
  std::string time;   // hh:mm:ss
  std::string size;   // in bytes
  // Sending time at the caller's line speed, worked out by minutesFor; only the extended listing
  // shows it.
  double minutes = 0;
};

std::string roomDir() { return rooms::state().roomBuf.dirPathResolved(); }
const std::string& roomName() { return rooms::state().roomBuf.name; }
const std::string& userName() { return users::state().curUser.name; }

// Every path that leaves a command after a successful change into the room's directory has to call
// this itself; no guard object does it here.
void backHome() { core::changeDir(core::cfg().homePath); }

// The full path of the current directory, so a caller can go on naming it after changing
// elsewhere, as moveFile does. If the path cannot be read, "." stands for whatever directory is
// current when it is used.
std::string hereDir() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : cwd;
}

// Minutes to send size bytes at the caller's line speed: ten bits a byte.
double minutesFor(long size) {
  // Sixty seconds at ten bits a byte make rate * 6 bytes a minute: at 2400 bits per second that is
  // 14400, so a file of 144000 bytes takes 10 minutes.
  double perMinute = double(terminal::rateOf(terminal::modem::state().baudIndex)) * 6.0;
  return double(size) / perMinute;
}

// The DOS date and time words of a modification time; a time before 1980
// has no DOS date and shows as the invalid one.
void dosStamp(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  ::localtime_r(&t, &tm);
  date = time = 0;
  // tm_year counts from 1900 and the date word has seven bits for years since 1980, so only 1980
  // to 2107 fit; outside that both words stay 0.
  if (tm.tm_year < 80 || tm.tm_year > 80 + 127) return;
  // Year, month and day are packed from the high bits down: 15 March 2024 gives 44 << 9 \| 3 << 5
  // \| 15 = 22639. tm_mon starts at 0, hence the + 1.
  date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  // Seconds are kept in steps of two to fit five bits: 14:30:45 stores 22 and reads back as
  // 14:30:44.
  time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// The files of the current directory that match pattern, in name order.
std::vector<ListedFile> listFiles(const std::string& pattern) {
  std::vector<ListedFile> out;
  for (const std::string& entry : scanDirectory(pattern)) {
    ListedFile f;
    f.name = briefEntryName(entry);
    // The scan gives names in lower case, while the file on disk may be spelled otherwise, so stat
    // needs the real spelling. f.name keeps the lower-case form for display and record lookup.
    std::string real = core::dosFindName(f.name);
    struct stat st {};
    // A file that went away after the scan is left out, so each entry returned has a real size and
    // date.
    if (real.empty() || ::stat(real.c_str(), &st) != 0) continue;
    uint16_t date, time;
    dosStamp(st.st_mtime, date, time);
    f.date = core::formatFileDate(date);
    f.time = core::formatFileTime(time);
    f.size = std::to_string(long(st.st_size));
    f.minutes = minutesFor(long(st.st_size));
    out.push_back(std::move(f));
  }
  return out;
}

// True for an empty string as well as for one of blanks only.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

bool stopped() {
  return terminal::output::state().outputState == terminal::OUT_STOP ||
         terminal::checkOutputKeys() != 0;
}

// findFileInfo searches this shared copy, so records left in it could be matched against the files
// of another directory.
void releaseCopy() { fileinfo::state().fileInfo = {}; }

}  // namespace

// --- Descriptions -----------------------------------------------------------------

void showDescription(const std::string& name) {
  std::string desc = descFileName(name);
  // A name that is its own description name has no further description.
  if (desc.empty()) return;
  if (core::state().debugMode) userPrintf("\n(%s)\n", desc.c_str());
  std::string real = core::dosFindName(desc);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::ifstream in(real, std::ios::binary);
  // A maxText of 1 or less gives a limit of 0; subtracting first and converting afterwards would
  // turn a negative value into a huge size_t.
  size_t limit = core::cfg().maxText > 1 ? size_t(core::cfg().maxText - 1) : 0;
  std::string text;
  char c;
  // Read as DOS text: a CR before LF is dropped.
  while (text.size() < limit && in.get(c)) {
    if (c == '\r' && in.peek() == '\n') continue;
    // A NUL ends the text, and whatever follows it in the file is not shown.
    if (c == 0) break;
    text += c;
  }
  newLine();
  terminal::putString(text);
  newLine();
}

void editDescription(const std::string& name, bool overwrite) {
  std::string real = findTypedFile(name);
  // fileSet and setFileInfoCommand pass names that already come from the directory, so one that
  // findTypedFile refuses is still looked up directly.
  if (real.empty()) real = core::dosFindName(name);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string desc = descFileName(real);
  if (desc.empty()) return;
  std::string existing = core::dosFindName(desc);
  // fileSet passes false so that a description already present is kept; setFileInfoCommand passes
  // true to edit it.
  if (!existing.empty() && !overwrite) return;
  newLine();
  newLine();
  colourPrintf('2', "Please %s the file description.", existing.empty() ? "enter" : "edit");
  newLine();
  // An existing description is opened under its spelling on disk; using desc could create a second
  // file that differs only in case.
  std::string path = existing.empty() ? desc : existing;
  // A finished description gets a record of its own under the description's name. Its comment is
  // not blank, so a later fileSet passes over it.
  if (messages::editFile(path))
    setFileInfo(hereDir(), path, userName(), core::textf("Description for %s", real.c_str()));
}

// --- The listing ------------------------------------------------------------------

void fileInfoCommand(bool extended) {
  std::string pattern = terminal::askCleanString("", 21, true);
  if (pattern.empty()) pattern = "*.*";
  if (core::changeDir(roomDir()) != 1) return;
  auto& fs = fileinfo::state();
  // The check looks in the current directory, so it must follow the change into the room's.
  // Without records the request goes to the plain directory listing, when one is installed.
  if (core::dosFindName(kFileInfoName).empty() && fs.listDirectory) {
    fs.listDirectory(pattern, extended);
    backHome();
    return;
  }
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  std::vector<ListedFile> files = listFiles(pattern);
  if (files.empty()) {
    userPrintf("\n No file %s", pattern.c_str());
    backHome();
    return;
  }
  // The records are loaded once for the whole listing. From here on the loop is left by break,
  // never by return, so that releaseCopy and backHome still run.
  loadFileInfo();
  if (!extended) colourPrintf('3', "Filename        Size  Comments\n");
  newLine();
  for (const ListedFile& f : files) {
    if (stopped()) break;
    FileInfoRecord rec;
    int i = findFileInfo(f.name);
    // A file without a record keeps the empty rec and is still listed, with uploader and comment
    // blank.
    if (i >= 0) rec = decodeFileInfo(fs.fileInfo[size_t(i)].data());
    if (!extended) {
      // The widths match the heading: 12 + 1 + 7 columns end the size under "Size", and the
      // comment starts in column 23 under "Comments".
      userPrintf("%-12s %7s  %s", f.name.c_str(), f.size.c_str(), rec.comment.c_str());
      newLine();
      continue;
    }
    newLine();
    auto field = [](const char* label, const std::string& value) {
      colourPrintf('3', " %-13s ", label);
      userPrintf("%s", value.c_str());
      newLine();
    };
    field("Filename:", f.name);
    field("Size:", core::textf("%s (%.2f minutes to download)", f.size.c_str(), f.minutes));
    field("When:", f.date + " " + f.time);
    field("Uploaded By:", rec.uploadedBy);
    field("Comments:", rec.comment);
    showDescription(f.name);
  }
  releaseCopy();
  backHome();
}

// --- Aide and sysop commands ------------------------------------------------------

void setFileInfoCommand() {
  std::string name = terminal::askCleanString("filename", 21, true);
  if (name.empty()) return;
  if (core::changeDir(roomDir()) != 1) return;
  std::string real = findTypedFile(name);
  if (real.empty()) {
    userPrintf("\n No file %s.\n ", name.c_str());
    backHome();
    return;
  }
  FileInfoRecord rec;
  // An existing record keeps its uploader, even an empty one; only a file without a record is
  // credited to the user running the command.
  std::string uploader = getFileInfo(real, rec) ? rec.uploadedBy : userName();
  std::string comment = terminal::askStringQuery("comments", 65, false, true, "");
  // Written before the editor opens, so the new comment does not depend on the description being
  // finished.
  setFileInfo(hereDir(), real, uploader, comment);
  editDescription(real, true);
  core::logLine(core::textf("File info changed for file %s by %s", real.c_str(), userName().c_str()),
                core::TRAP_AIDE);
  backHome();
}

// When the room's directory cannot be entered, note is left untouched; otherwise it receives at
// least the heading line, even if no file was asked about.
int fileSet(int mode, std::string* note) {
  std::string text = core::textf("Batch upload by %s\n", userName().c_str());
  if (core::changeDir(roomDir()) != 1) return 0;
  // The list is fixed before the loop, so description files created while it runs are not asked
  // about in the same call.
  std::vector<ListedFile> files = listFiles("*.*");
  loadFileInfo();
  const std::string uploader = mode == 0 ? std::string() : userName();
  const std::string here = hereDir();
  int count = 0;
  for (const ListedFile& f : files) {
    int i = findFileInfo(f.name);
    if (i >= 0) {
      FileInfoRecord rec = decodeFileInfo(fileinfo::state().fileInfo[size_t(i)].data());
      // Modes 0 and 1 skip any file that has a record; mode 2 skips it only when its comment is
      // filled in. Past this point an i of 0 or more therefore means mode 2 with a blank comment.
      if (!blank(rec.comment) || mode != 2) continue;
    }
    if (mode == 0) {
      // Giving the files already present a record before an upload is what lets mode 1 afterwards
      // pick out the new arrivals: they are the ones without a record.
      appendFileInfo(f.name, "", "");
      continue;
    }
    // Leaving by break still cleans up and hands over the note for the files done so far; the rest
    // stay unregistered for a later run.
    if (!terminal::callGoesOn()) break;
    newLine();
    userPrintf("%-12s %7s %s", f.name.c_str(), f.size.c_str(), f.date.c_str());
    newLine();
    std::string comment = terminal::askStringQuery("comments", 65, false, true, "");
    // A record with a blank comment is completed in place: a second record
    // for the name would never be found behind the first.
    if (i >= 0) setFileInfo(here, f.name, uploader, comment);
    else appendFileInfo(f.name, uploader, comment);
    editDescription(f.name, false);
    ++count;
    text += comment.empty() ? core::textf(" %s\n", f.name.c_str())
                            : core::textf(" %s: %s\n", f.name.c_str(), comment.c_str());
    core::logLine(core::textf("Batch upload of %s in room %s]", f.name.c_str(), roomName().c_str()),
                  core::TRAP_UPLOAD);
  }
  releaseCopy();
  backHome();
  if (note) *note = text;
  return count;
}

void moveFile() {
  newLine();
  std::string source = terminal::askCleanString("source filename", 21, true);
  if (source.empty()) return;
  std::string dest = terminal::askCleanString("destination path", 65, true);
  if (dest.empty()) return;
  if (core::changeDir(dest) != 1) {
    userPrintf("\n Invalid pathname.");
    backHome();
    return;
  }
  // Taken while the destination is current, this full path stays right after the change into the
  // room's directory, where a relative dest might not.
  const std::string destDir = hereDir();
  backHome();
  if (core::changeDir(roomDir()) != 1) return;
  std::string real;
  if (source[0] == '-' || hasWildcards(source) || validFilename(source, 0) != 1) {
    userPrintf("\n Invalid filename.");
  } else if ((real = findTypedFile(source)).empty()) {
    userPrintf(" No file %s", source.c_str());
  } else if (!core::dosFindName(destDir + "/" + real).empty()) {
    // Naming the room's own directory as destination ends here too, because the file is found
    // there under its own name.
    userPrintf("\n File exists.");
  } else {
    FileInfoRecord rec;
    // A file without a record moves with a new one that holds just its name, so the destination
    // always gets an entry.
    if (!getFileInfo(real, rec)) rec = FileInfoRecord{real, "", ""};
    std::string infoFile = core::dosFindName(destDir + "/" + kFileInfoName);
    if (infoFile.empty()) infoFile = destDir + "/" + kFileInfoName;
    struct stat st;
    const bool existed = ::stat(infoFile.c_str(), &st) == 0;
    // The length before the append is what a failed move returns to: with three records it is 327
    // bytes, the append makes it 436, and truncate cuts it back to 327.
    const off_t oldLength = existed ? st.st_size : 0;
    // Append mode tests that the file can be written, and creates it if absent, without changing
    // its contents. It is closed again before appendFileInfoTo does the real write.
    std::FILE* out = std::fopen(infoFile.c_str(), "ab");
    if (!out) {
      userPrintf("\n Not a %s directory!\n", core::kProgramName);
      backHome();
      return;
    }
    std::fclose(out);
    std::string target = destDir + "/" + real;
    // The record goes first: if it cannot be written, the rename is not tried. A rename that
    // fails, as between two file systems, takes the same branch and the record is undone.
    if (!appendFileInfoTo(destDir, rec) || std::rename(real.c_str(), target.c_str()) != 0) {
      // The file stays where it was: its record must not be left behind in
      // the destination.
      if (existed) ::truncate(infoFile.c_str(), oldLength);
      else std::remove(infoFile.c_str());
      userPrintf("\n Cannot move %s\n", real.c_str());
    } else {
      std::string done = core::textf("File %s moved to %s in %s] by %s", real.c_str(), dest.c_str(),
                                roomName().c_str(), userName().c_str());
      core::logLine(done, core::TRAP_AIDE);
      core::aideMessage("%s", done.c_str());
      core::postAideMessage();
      // The room's record goes only after the file has moved, so a failed move leaves it in place.
      deleteFileInfo(real);
    }
  }
  backHome();
}

void hideUpload(const std::string& name) {
  std::string real = core::dosFindName(name);
  int attr = real.empty() ? -1 : platform::getFileAttributes(real);
  // Covers a missing file, whose attr is -1, as well as a directory.
  if (attr < 0 || (attr & platform::kAttrDirectory)) return;
  uint8_t hidden = uint8_t(attr | platform::kAttrHidden);
  platform::setFileAttributes(real, hidden);
  std::string desc = descFileName(real);
  std::string realDesc = desc.empty() ? std::string() : core::dosFindName(desc);
  // The description takes the file's whole attribute set, not just the hidden bit: a read-only
  // file makes its description read-only too.
  if (!realDesc.empty()) platform::setFileAttributes(realDesc, hidden);
}

// Has to run before the commands are used: until then renameFile and unlinkFile leave the records
// alone, since they test each hook before calling it.
void installFileInfoHooks() {
  fileinfo::state().listDirectory = listDirectory;
  dirHooks().deleteFileInfo = deleteFileInfo;
  dirHooks().renameFileInfo = renameFileInfo;
}

}  // namespace files
