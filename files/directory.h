// Directory rooms: the Read menu's directory listing, the size and
// transfer-time display, the check of a name for an upload, and the aide
// commands that rename, delete and set the attributes of a room's files.
//
// Every command changes into the room's directory (changeDir reports a bad
// one to the user and the aides) and back to #HOMEPATH when done. A name the
// caller types passes validFilename, so it can only name a file of that
// directory, and is found as DOS would find it (rooms/dir_scan.h,
// core::dosFindName).
//
// The file information records (FILEINFO.VEL) belong to another module; what
// this one needs of them comes through dirHooks().
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace files {

struct DirHooks {
  // Removes the record of the file from the current directory's
  // FILEINFO.VEL.
  std::function<void(const std::string& name)> deleteFileInfo;
  // Carries the record of a renamed file over to its new name.
  std::function<void(const std::string& from, const std::string& to)> renameFileInfo;
};
DirHooks& dirHooks();

// 1: the name may be used for a new file, and the room's directory is now
// current. 0: the room's directory is invalid. -1: wildcards, a name that
// validNewFileName refuses or an existing file (back in #HOMEPATH then).
int checkNewFile(const std::string& name);

// The Read menu's listing of the files matching pattern in the current
// room's directory, brief or extended.
void listDirectory(const std::string& pattern, bool extended);
// Asks for the pattern ("*.*" for an empty answer), then listDirectory.
void directoryCommand(bool extended);

// Deletes every file the extended scan of pattern lists, in the room's
// directory when inRoom (0 when it cannot be entered), else in the current
// one. Returns the number of entries scanned.
int deleteMatching(const std::string& pattern, bool inRoom);

// "File Size: ..." and "Transfer Time: ..." of a file of the current
// directory; blockSize 0 shows bytes only.
void showFileSize(const std::string& name, int blockSize);

// The aide commands.
void changeAttributes();
void renameFile();
void unlinkFile();

}  // namespace files
