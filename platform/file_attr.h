// DOS file attributes and free disk space on a POSIX file system.
//
// Read-only is the owner's write bit, so that it means what it says to every
// other program. Hidden, system and archive have no POSIX equivalent: they
// are kept as one byte in the extended attribute user.qvel.attrib where the
// file system has extended attributes; where it has none they read as clear
// and setting them changes only the read-only bit. A directory reads with
// the directory bit, as DOS reports it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

inline constexpr const char* kAttrXattrName = "user.qvel.attrib";

// The DOS attribute byte of the file, or -1 when it does not exist.
int getFileAttributes(const std::string& name);

// Sets read-only, hidden, system and archive from attr (the directory and
// volume bits are the file system's and are ignored). 0 on success, -1 when
// the file does not exist or its mode cannot be changed.
int setFileAttributes(const std::string& name, uint8_t attr);

// Free bytes on the file system that holds path (the current directory by
// default) available to this program, or -1 when it cannot be read.
int64_t diskFree(const std::string& path = ".");

}  // namespace platform
