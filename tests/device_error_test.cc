// The errno to device-error mapping and its report.
#include "base/device_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/system.h"

namespace {

using terminal::DeviceOp;

// One errno gives different codes by operation and kind of device: EIO is 11 for a read, 10 for a
// write and 12 for an open, and ENOSPC is 10, or 9 on a character device. ENOENT and EACCES give
// -1, which means no device error.
TEST(DeviceError, ErrnoMapsToTheDeviceCodes) {
  struct Case { int err; DeviceOp op; bool charDev; int code; };
  const Case cases[] = {
      {EROFS, DeviceOp::Write, false, 0},   {ENXIO, DeviceOp::Open, false, 2},
      {ENOMEDIUM, DeviceOp::Open, false, 2}, {EIO, DeviceOp::Read, false, 11},
      {EIO, DeviceOp::Write, false, 10},    {EIO, DeviceOp::Open, false, 12},
      {ENOSPC, DeviceOp::Write, false, 10}, {ENOSPC, DeviceOp::Write, true, 9},
      {ENOENT, DeviceOp::Open, false, -1},  {EACCES, DeviceOp::Open, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, terminal::deviceErrorCode(c.err, c.op, c.charDev)) << c.err;
  EXPECT_STREQ("write protect", terminal::deviceErrorMessage(0));
  EXPECT_STREQ("invalid disk change", terminal::deviceErrorMessage(15));
  // Code 15 still has a text; the next one gives a null pointer, not an empty string.
  EXPECT_EQ(nullptr, terminal::deviceErrorMessage(16));
}

TEST(DeviceError, ReportNamesTheDriveAndFailsWithTwo) {
  std::string said;
  // The sink holds a reference to said, so it must be taken off before the test returns.
  core::setUserSink([&](std::string_view t) { said += t; });
  EXPECT_EQ(2, terminal::deviceErrorHandler(EROFS, DeviceOp::Write, "/mnt/floppy/LOG.DAT"));
  // The drive is the first character of the path, here the slash.
  EXPECT_EQ("\nError: write protect on drive /\n", said);
  said.clear();
  EXPECT_EQ(2, terminal::deviceErrorHandler(EIO, DeviceOp::Read, "msgs/MSG.DAT"));
  EXPECT_EQ("\nError: read fault on drive m\n", said);
  said.clear();
  // Not a device error: the caller deals with it and nothing is said.
  EXPECT_EQ(0, terminal::deviceErrorHandler(ENOENT, DeviceOp::Open, "x"));
  EXPECT_EQ("", said);
  core::setUserSink(nullptr);
}

}  // namespace
