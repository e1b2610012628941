// File information: FILEINFO.VEL, the store beside the files of a directory
// room with one 109-byte record per file (its uploader and a one-line
// comment), the free-text description files (name.des) and the commands that
// list, set, register, move and tidy that information.
//
// FILEINFO.VEL is outside input: another program may have written it, or a
// crash may have cut it. Every record is read with bounds, a partial record
// at the end is never taken for a whole one, and a record whose first byte is
// garbage is reported to the aides and replaced by the next write. The file
// is opened for one operation at a time and rewritten only through a
// temporary file, so a failed rewrite leaves the old one as it was.
//
// The codec is shared with the maintenance tools (descimport, infodump).
// Record layout: docs/formats.md, FILEINFO.VEL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

namespace fileInfoDisk {
constexpr size_t kFileName = 0, kFileNameWidth = 13;
constexpr size_t kUploadedBy = kFileName + kFileNameWidth, kUploadedByWidth = 31;
constexpr size_t kComment = kUploadedBy + kUploadedByWidth, kCommentWidth = 65;
constexpr size_t kSize = kComment + kCommentWidth;
static_assert(kSize == 109);
}  // namespace fileInfoDisk

inline constexpr const char* kFileInfoName = "FILEINFO.VEL";

// One record as read: each text ends at its NUL or at its field's width (a
// field that fills its width without a NUL comes back at full width).
struct FileInfoRecord {
  std::string fileName;     // 8.3, at most 12 characters when the board writes it
  std::string uploadedBy;   // at most 30; empty when no uploader is recorded
  std::string comment;      // at most 64
};

// The raw bytes of one record; the in-memory copy keeps these so that a
// rewrite gives back exactly what was read.
using FileInfoImage = std::array<uint8_t, fileInfoDisk::kSize>;

// Writes the record into p (kSize bytes): each text cut to its width - 1 and
// zero-filled. fullWidthName lets a 13-character name fill its field without
// a terminator, as the description importer stores one.
void encodeFileInfo(const FileInfoRecord& r, uint8_t* p, bool fullWidthName = false);
FileInfoRecord decodeFileInfo(const uint8_t* p);
// First byte 0.
bool isEmptyRecord(const uint8_t* p);
// First byte neither 0 nor printable (0x20 .. 0x7E).
bool isCorruptRecord(const uint8_t* p);

namespace fileinfo {
struct State {
  // The in-memory copy of the current directory's FILEINFO.VEL, filled by
  // loadFileInfo and released by each operation when it is done.
  std::vector<FileInfoImage> fileInfo;
  // Lists a directory when it has no FILEINFO.VEL (pattern, extended); the
  // directory listing installs itself here. Without it the information
  // listing goes on with no records.
  std::function<void(const std::string&, bool)> listDirectory;
};
State& state();
void resetState();
}  // namespace fileinfo

// --- The store ------------------------------------------------------------------
// getFileInfo, appendFileInfo and loadFileInfo work on the FILEINFO.VEL of
// the current directory (their callers are in the room's directory).

// Writes the record of name into dir's FILEINFO.VEL: over the name's record
// when it has one (or over the first corrupt record met), else at the end.
// false when nothing could be written.
bool setFileInfo(const std::string& dir, const std::string& name, const std::string& uploader,
                 const std::string& comment);
// Appends a record (uploader cut to 30 characters, comment to 64). A file
// cut inside a record is first padded to a whole number of records.
bool appendFileInfo(const std::string& name, const std::string& uploader,
                    const std::string& comment);
// The same for the FILEINFO.VEL of dir, with the record as it is.
bool appendFileInfoTo(const std::string& dir, const FileInfoRecord& record);
// The first record of name (ignoring case).
bool getFileInfo(const std::string& name, FileInfoRecord& record);
// Fills the in-memory copy with every whole record; returns their count
// (0 when the file is missing or cannot be read).
size_t loadFileInfo();
// Index of name's first record in the in-memory copy, or -1.
int findFileInfo(const std::string& name);
// Removes name's record from the room's FILEINFO.VEL; deletes the file when
// it is left empty.
void deleteFileInfo(const std::string& name);
// The record of a renamed file of the room goes with it to its new name.
void renameFileInfo(const std::string& from, const std::string& to);
// name with its extension (from the first dot) replaced by "des", or ".des"
// appended; empty for a name that is its own description name.
std::string descFileName(std::string_view name);

// A name a user typed for a file of the current directory: a valid name
// without wildcards that stays in this directory. The name the file is found
// under (as DOS would find it), or empty when there is no such regular file.
std::string findTypedFile(const std::string& name);

// --- Commands ---------------------------------------------------------------------

// Shows the description file of name, from the current directory (the
// room's, where the listing runs).
void showDescription(const std::string& name);
// Runs the file editor on name's description; with overwrite false an
// existing description is left alone. Works in the current directory.
void editDescription(const std::string& name, bool overwrite);
// Read menu: the file-information listing, brief or extended.
void fileInfoCommand(bool extended);
// Aide menu: set the comment (and the description) of one file.
void setFileInfoCommand();
// Gives every file of the room without a record one: mode 0 silently with
// empty fields (before an upload), modes 1 (after a batch upload) and 2 (the
// aide's "File set") ask for comments. Returns how many files were asked
// about; note (when given) gets the text the caller posts in the room.
int fileSet(int mode, std::string* note = nullptr);
// Sysop menu: drops the records of files that are gone.
void resetFileInfo();
// Aide menu: moves a file and its record to another directory.
void moveFile();
// Gives the file of the current directory and its description file the
// hidden attribute.
void hideUpload(const std::string& name);

// Connects the directory commands to the records of the files they change,
// and the file-information listing to the directory listing.
void installFileInfoHooks();

}  // namespace files
