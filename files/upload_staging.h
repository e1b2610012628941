// Where an upload arrives before it is part of a room. The caller's sender
// names the files it sends, and the receiving program writes them under
// those names: none of them has passed the checks a typed name passes. So
// the program runs in a staging directory of its own, made fresh for each
// transfer inside the room's directory (private to the board, and on the
// same file system, so that a rename moves a file into the room), and only
// afterwards does each file that arrived pass the checks of a new file's
// name; those that pass are moved in, the others are deleted and the caller
// is told which and why. The staging directory goes away with everything
// in it however the transfer ended; one that a board going down left
// behind goes at the room's next upload.
//
// Nothing here follows a symbolic link: the entries are looked at as they
// are, a directory the program made is searched but never taken, and a
// file is moved by its entry, not by a path that could lead elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Why a file that a transfer brought does not join the room.
enum class Refusal : uint8_t {
  none,
  invalidName,   // a name no typed name could have
  fileExists,    // the room has a file of that name, in any case
  notBatch,      // a second file for a protocol that moves one
  notAFile,      // a directory, a device, a link ...
  notStored,     // the move itself failed
};
// The words the caller is told.
const char* refusalText(Refusal r);

// One entry the program left: its path below the staging directory (a
// file in a directory the program made has a '/' in it) and whether it is
// a plain file. Directories themselves are not listed, their entries are.
struct Arrival {
  std::string path;
  bool regular = false;
};

// What keeps an arrival of a batch out of the room; taken(name): the room
// has a file of that name in any case (asked only of a valid name).
Refusal batchRefusal(const Arrival& a, const std::function<bool(const std::string&)>& taken);

// Which arrival a one-file upload keeps: the only plain file, or when
// there are several the one named as the caller typed it (ignoring case);
// -1 for none.
int singleChoice(const std::vector<Arrival>& arrivals, std::string_view typed);

class UploadStaging {
 public:
  // Makes the staging directory inside roomDir (a path as changeDir takes
  // it); ok() tells whether that worked.
  explicit UploadStaging(const std::string& roomDir);
  ~UploadStaging();
  UploadStaging(const UploadStaging&) = delete;
  UploadStaging& operator=(const UploadStaging&) = delete;

  bool ok() const { return fd_ >= 0 && roomFd_ >= 0; }
  // Its absolute path, for the program to run in.
  const std::string& path() const { return path_; }
  // Everything the program left, sorted by path.
  std::vector<Arrival> arrivals() const;
  // Moves the plain file at path into the room as name, with the
  // permissions a file the board makes gets. Never replaces a file: false
  // when name is taken or the move fails (the file stays here then).
  bool moveIn(const std::string& path, const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;       // the staging directory
  int roomFd_ = -1;   // the room's directory
};

// Takes what a transfer brought into the room whose directory is current.
// typed: the name the caller gave a one-file upload (stored under it,
// whatever the sender called the file), empty for a batch (each file under
// its own name, if that passes). Each refusal and a file stored under
// another name are told to the caller; a refusal is also logged (UPLOAD)
// with the protocol's and the room's names. Returns the names stored.
std::vector<std::string> takeArrivals(UploadStaging& staging, const std::string& typed, const std::string& protocol,
                                      const std::string& room);

}  // namespace files
