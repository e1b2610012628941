// Files that hold what one caller must not read of another (the user log's
// password hashes, mail, the caller logs, a message being written) are
// made readable and writable by the board's own user only, whatever the
// umask of the shell or service that started the board. A file that is
// already there keeps the mode its owner gave it.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Like std::fopen with mode "a", "w" or "r+" and their "b", "+" and "x"
// forms, except that a file it creates gets mode 0600. nullptr with errno
// set when the file cannot be opened.
std::FILE* openPrivateFile(const std::string& path, const char* mode);

// open(2) of a file that is created if missing (O_CREAT is added to
// flags); a file it creates gets mode 0600. -1 with errno set on failure.
int openPrivateFd(const std::string& path, int flags);

// fsync of the directory that holds path, so that a rename or a creation
// in it survives a power loss. False with errno set when it fails.
bool syncDirectoryOf(const std::string& path);

}  // namespace platform
