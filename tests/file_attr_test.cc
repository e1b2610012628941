/*
 * Checks DOS-style file attributes kept on a POSIX file system, and the call for free disk space.
 * The read-only bit lives in the owner write permission, while hidden, system and archive share
 * one byte in a user extended attribute, so setting and reading have to split and rejoin the two.
 * The fixture gives each test a fresh directory with one empty file; tests that need extended
 * attributes are skipped where the file system refuses them.
 */
#include "platform/file_attr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileAttrTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvel-attr-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    file_ = dir_ + "/FILE.TXT";
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    // Sets the mode outright, since the umask affects what fopen creates and the tests compare
    // exact modes.
    chmod(file_.c_str(), 0644);
  }
  void TearDown() override {
    chmod(file_.c_str(), 0644);
    fs::remove_all(dir_);
  }
  // Tries a write under a name of its own, so that a refusal by the file system skips the test
  // instead of failing it, and removes the probe again.
  bool haveXattrs() {
    uint8_t b = 0;
    if (setxattr(file_.c_str(), "user.qvel.probe", &b, 1, 0) != 0) return false;
    removexattr(file_.c_str(), "user.qvel.probe");
    return true;
  }
  mode_t mode() {
    struct stat st {};
    stat(file_.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::string dir_, file_;
};

TEST_F(FileAttrTest, ReadOnlyIsTheOwnerWriteBit) {
  EXPECT_EQ(0, platform::getFileAttributes(file_));
  // Only the owner write bit, 0200, is cleared: 0644 becomes 0444.
  ASSERT_EQ(0, platform::setFileAttributes(file_, platform::kAttrReadOnly));
  EXPECT_EQ(0444u, mode());
  EXPECT_EQ(platform::kAttrReadOnly, platform::getFileAttributes(file_));
  ASSERT_EQ(0, platform::setFileAttributes(file_, 0));
  EXPECT_EQ(0644u, mode());  // group and other bits untouched
  EXPECT_EQ(0, platform::getFileAttributes(file_));
}

TEST_F(FileAttrTest, HiddenSystemArchiveInTheExtendedAttribute) {
  if (!haveXattrs()) GTEST_SKIP() << "no user extended attributes here";
  const uint8_t all = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem |
                      platform::kAttrArchive;
  // The directory bit is passed in as well and must be dropped, as the next read shows.
  ASSERT_EQ(0, platform::setFileAttributes(file_, all | platform::kAttrDirectory));
  EXPECT_EQ(all, platform::getFileAttributes(file_));
  uint8_t stored = 0xFF;
  ASSERT_EQ(1, getxattr(file_.c_str(), platform::kAttrXattrName, &stored, 1));
  // The stored byte leaves out read-only, which is kept in the mode.
  EXPECT_EQ(platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive, stored);

  // Clearing hidden keeps the other bits; clearing all leaves no attribute.
  ASSERT_EQ(0, platform::setFileAttributes(file_, all & ~platform::kAttrHidden));
  EXPECT_EQ(all & ~platform::kAttrHidden, platform::getFileAttributes(file_));
  ASSERT_EQ(0, platform::setFileAttributes(file_, 0));
  EXPECT_EQ(0, platform::getFileAttributes(file_));
  EXPECT_EQ(-1, getxattr(file_.c_str(), platform::kAttrXattrName, &stored, 1));
}

TEST_F(FileAttrTest, ForeignAttributeValuesAreMaskedOrIgnored) {
  if (!haveXattrs()) GTEST_SKIP() << "no user extended attributes here";
  uint8_t junk = 0xFF;  // read-only and directory bits do not come from here
  // Three bits of 0xFF are taken. The mode is 0644, so read-only stays off.
  ASSERT_EQ(0, setxattr(file_.c_str(), platform::kAttrXattrName, &junk, 1, 0));
  EXPECT_EQ(platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive,
            platform::getFileAttributes(file_));
  uint8_t wide[2] = {0x02, 0x02};  // not one byte: not ours
  ASSERT_EQ(0, setxattr(file_.c_str(), platform::kAttrXattrName, wide, 2, 0));
  EXPECT_EQ(0, platform::getFileAttributes(file_));
}

TEST_F(FileAttrTest, DirectoriesAndMissingFiles) {
  EXPECT_EQ(platform::kAttrDirectory, platform::getFileAttributes(dir_));
  EXPECT_EQ(-1, platform::getFileAttributes(dir_ + "/NONE.TXT"));
  EXPECT_EQ(-1, platform::setFileAttributes(dir_ + "/NONE.TXT", platform::kAttrHidden));
  EXPECT_FALSE(fs::exists(dir_ + "/NONE.TXT"));
}

TEST_F(FileAttrTest, DiskFreeIsWhatStatvfsReports) {
  struct statvfs st {};
  ASSERT_EQ(0, statvfs(dir_.c_str(), &st));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  int64_t want = int64_t(st.f_bavail) * int64_t(st.f_frsize);
  int64_t got = platform::diskFree(dir_);
  EXPECT_GT(got, 0);
  // Other programs write meanwhile: allow a few megabytes of drift.
  EXPECT_LT(std::llabs(got - want), 64LL << 20);
  EXPECT_EQ(-1, platform::diskFree(dir_ + "/NONE"));
}

}  // namespace
