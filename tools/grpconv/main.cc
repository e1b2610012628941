// grpconv: brings a GRP.DAT of the older 32-group layout to the 64 groups the
// board requires. The group entry itself is unchanged; the old entries are
// copied byte for byte and zeroed entries (groups not in use) are added. The
// old file stays beside the new one as GRP.OLD, and the converter refuses to
// run while GRP.OLD exists, so a second run can never overwrite the backup.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/system.h"
#include "rooms/halls.h"

namespace {

constexpr const char* kGroupFile = "GRP.DAT";
constexpr const char* kBackupFile = "GRP.OLD";
constexpr int kAbort = 255;   // the status -1 of the DOS program

void banner() {
  std::printf("grpconv - group file converter for %s %s (%s)\n", core::kProgramName,
              core::kVersion, core::kBuildDate);
  const char* p = core::kProgramName;
  std::printf("\n");
  std::printf("This program converts GRP.DAT for the new version of %s.\n", p);
  std::printf("If you are running an older version of %s, you must do this\n", p);
  std::printf("before installing the new one: otherwise the new version fails\n");
  std::printf("while configuring.\n");
  std::printf("The new version needs room for 64 groups; older versions\n");
  std::printf("supported only 32.\n");
  std::printf("\n");
  std::printf("GRP.DAT will be backed up to GRP.OLD. The conversion need not be run\n");
  std::printf("twice, so this program refuses to run when GRP.OLD already exists.\n");
  std::printf("Remove or rename GRP.OLD first if you really mean to run it again.\n");
  std::printf("\n");
  std::printf("This program may be copied and given away freely, without warranty.\n");
  std::printf("\n");
}

// One key from the keyboard, not echoed. -1 when there is none to be had.
int readKey() {
  std::fflush(stdout);
  struct termios saved {};
  bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    struct termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? c : -1;
}

// The file name, ": " and the system's text for the error; the error number
// becomes the exit code.
int report(const char* name) {
  int err = errno ? errno : EIO;
  std::fprintf(stderr, "%s: %s\n", name, std::strerror(err));
  return err;
}

int convert() {
  using halls::groupDisk::kSize;
  if (::access(kBackupFile, F_OK) == 0) {
    std::printf("%s already exists, aborting!\n", kBackupFile);
    return kAbort;
  }
  if (std::rename(kGroupFile, kBackupFile) != 0) return report(kGroupFile);
  std::FILE* in = std::fopen(kBackupFile, "rb");
  if (!in) return report(kBackupFile);
  std::FILE* out = std::fopen(kGroupFile, "wb");
  if (!out) {
    int err = report(kGroupFile);
    std::fclose(in);
    return err;
  }
  std::vector<uint8_t> entry(kSize);
  int count = 0;
  bool ok = true;
  while (ok && std::fread(entry.data(), kSize, 1, in) == 1) {
    ok = std::fwrite(entry.data(), kSize, 1, out) == 1;
    ++count;
  }
  if (ok && std::ferror(in)) {
    // A read error is not the end of the file: stopping there would drop
    // groups silently.
    int err = report(kBackupFile);
    std::fclose(in);
    std::fclose(out);
    return err;
  }
  // The padding is the encoding of a group not in use.
  halls::encodeGroup(halls::Group{}, entry.data());
  while (ok && count < halls::MAXGROUPS) {
    ok = std::fwrite(entry.data(), kSize, 1, out) == 1;
    ++count;
  }
  std::fclose(in);
  // A full disk may show only when the last buffer is written.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    // The old entries are safe in GRP.OLD; the half-written GRP.DAT is named
    // so that the sysop knows to restore the backup.
    return report(kGroupFile);
  }
  std::printf("Conversion complete.\n");
  return 0;
}

}  // namespace

int main() {
  banner();
  std::printf("Press ENTER to continue, or ESC to abort\n");
  int key = readKey();
  // No key at all (the input is closed) is taken as a refusal: nothing is
  // touched unless someone said go on.
  if (key == 27 || key < 0) return kAbort;
  return convert();
}
