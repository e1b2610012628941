// Device errors. An unattended board must never stop at a question whether
// to abort, retry or fail: a file operation that fails on a device tells the
// user what happened and fails with error 2 to its caller, which goes on.
//
// Linux has no critical-error vector, so the failing operation's errno is
// mapped to the device error codes (0 .. 15) and their messages; errors that
// are not device errors (a missing file, a refused permission) are not
// reported here and stay the caller's business. docs/device-errors.md has the
// mapping.
#pragma once

#include <string_view>

namespace terminal {

enum class DeviceOp { Open, Read, Write };

// What a failing operation returns to its caller after a device error.
inline constexpr int kDeviceErrorResult = 2;

// The message of a device error code 0 .. 15; nullptr for other codes.
const char* deviceErrorMessage(int code);

// The device error code for errno err during op, or -1 when err is not a
// device error. onCharDevice: the file is a character device (a printer).
int deviceErrorCode(int err, DeviceOp op, bool onCharDevice = false);

// Reports a device error to the user: "\nDevice error\n" for a character
// device, else "\nError: <message> on drive <c>\n", the drive being the
// path's first character. The path may be empty when fd names the file.
// kDeviceErrorResult when err was a device error, 0 when nothing was said.
int deviceErrorHandler(int err, DeviceOp op, std::string_view path, int fd = -1);

}  // namespace terminal
