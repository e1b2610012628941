// Passwords as LOG.DAT keeps them: never the typed text, but a salted,
// deliberately slow hash (Argon2id) encoded into the record's 31-byte
// password field.
//
// Stored form, exactly 30 characters:
//   byte 0      0x7F, the marker. The input layer turns DEL into a backspace
//               and never stores it, so no typed password can begin with it,
//               and a field that does not begin with it is a clear password
//               left by an old installation.
//   byte 1      '1', the parameter set: Argon2id, 7 MiB, 5 passes, one lane
//               (one of the sets recommended for interactive logins that keep
//               memory small, which matters on a board that runs beside its
//               doors and transfer programs).
//   bytes 2-29  URL-safe base64 without padding of 21 bytes: an 8-byte
//               random salt followed by the first 13 bytes of the hash.
//
// Passwords were always compared ignoring case, so the hash is taken of the
// password with a..z upper-cased; the rule holds for hashed and clear ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace users {

constexpr char kPasswordMarker = '\x7F';
constexpr char kPasswordVersion = '1';
constexpr size_t kSaltBytes = 8;
constexpr size_t kHashBytes = 13;
constexpr size_t kStoredPasswordLength = 2 + (kSaltBytes + kHashBytes) * 4 / 3;
static_assert((kSaltBytes + kHashBytes) % 3 == 0, "base64 without padding needs whole groups");
static_assert(kStoredPasswordLength == 30, "must fit the 31-byte field with its NUL");

// The stored form of a typed password, with a fresh salt. Ends the program
// if the hash cannot be computed (the memory it needs is not there).
std::string hashPassword(std::string_view clear);

// True when the field holds our stored form rather than a clear password.
bool isHashedPassword(std::string_view stored);

// Whether the typed password is the one the field holds. A hashed field is
// compared in constant time; a clear one (old installation) ignoring case.
// A malformed hashed field matches nothing.
bool passwordMatches(std::string_view stored, std::string_view typed);

// Spends the time of one hash and matches nothing, so that a login whose
// initials nobody has takes as long as one with a wrong password.
void burnPasswordHash(std::string_view typed);

// The 16-bit passwordHash of the log table for a stored field: 0 only for an
// empty field. It is taken from the stored hash text; for a clear field of
// an old installation it is a constant 1, so no bit of a clear password
// reaches log.tab.
uint16_t storedPasswordHash(std::string_view stored);

}  // namespace users
