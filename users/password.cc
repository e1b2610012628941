// Hashing and checking of stored passwords (the format is described in
// password.h and docs/formats.md).
#include "users/password.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "base/crash.h"
#include "base/name_hash.h"

namespace users {

namespace {

constexpr unsigned long long kOpsLimit = 5;
constexpr size_t kMemLimit = 7u * 1024u * 1024u;
constexpr size_t kPayloadBytes = kSaltBytes + kHashBytes;
constexpr size_t kEncodedLength = kStoredPasswordLength - 2;

// Argon2 wants a 16-byte salt and at least 16 bytes of output; the field
// has room for 8 and 13. The random 8 are widened with a fixed tag, and the
// output is cut after it is computed.
constexpr char kSaltTag[8] = {'q', 'v', 'e', 'l', '.', 'p', 'w', '1'};
static_assert(crypto_pwhash_SALTBYTES == kSaltBytes + sizeof kSaltTag);

void initSodium() {
  // Safe to call more than once; it fails only when the library cannot find
  // a source of randomness, and then no password can be made.
  if (sodium_init() < 0) core::systemCrash("library", __LINE__, "password hashing unavailable");
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// The 13 kept bytes of the hash of the upper-cased password; false if the
// memory for it could not be had.
bool computeHash(std::string_view clear, const uint8_t* salt8, uint8_t* out13) {
  initSodium();
  std::array<uint8_t, crypto_pwhash_SALTBYTES> salt{};
  std::memcpy(salt.data(), salt8, kSaltBytes);
  std::memcpy(salt.data() + kSaltBytes, kSaltTag, sizeof kSaltTag);
  std::string upper = upperAscii(clear);
  std::array<uint8_t, crypto_pwhash_BYTES_MIN> full{};
  int rc = crypto_pwhash(full.data(), full.size(), upper.data(), upper.size(), salt.data(),
                         kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13);
  sodium_memzero(upper.data(), upper.size());
  if (rc != 0) return false;
  std::memcpy(out13, full.data(), kHashBytes);
  sodium_memzero(full.data(), full.size());
  return true;
}

// Salt and hash out of a stored field; false when it is not well formed.
bool decodeStored(std::string_view stored, uint8_t* payload) {
  if (stored.size() != kStoredPasswordLength || stored[0] != kPasswordMarker ||
      stored[1] != kPasswordVersion)
    return false;
  initSodium();
  size_t got = 0;
  const char* end = nullptr;
  if (sodium_base642bin(payload, kPayloadBytes, stored.data() + 2, kEncodedLength, nullptr, &got,
                        &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  return got == kPayloadBytes && end == stored.data() + stored.size();
}

}  // namespace

std::string hashPassword(std::string_view clear) {
  initSodium();
  uint8_t payload[kPayloadBytes];
  randombytes_buf(payload, kSaltBytes);
  if (!computeHash(clear, payload, payload + kSaltBytes))
    core::systemCrash("library", __LINE__, "password hash: out of memory");
  char encoded[sodium_base64_ENCODED_LEN(kPayloadBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, payload, kPayloadBytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out;
  out += kPasswordMarker;
  out += kPasswordVersion;
  out += encoded;
  return out;
}

bool isHashedPassword(std::string_view stored) {
  return !stored.empty() && stored[0] == kPasswordMarker;
}

bool passwordMatches(std::string_view stored, std::string_view typed) {
  if (!isHashedPassword(stored)) {
    // A clear password of an old installation, compared as it always was.
    if (stored.empty() || stored.size() != typed.size()) return false;
    std::string a = upperAscii(stored), b = upperAscii(typed);
    bool same = sodium_memcmp(a.data(), b.data(), a.size()) == 0;
    sodium_memzero(a.data(), a.size());
    sodium_memzero(b.data(), b.size());
    return same;
  }
  uint8_t payload[kPayloadBytes];
  if (!decodeStored(stored, payload)) return false;
  uint8_t hash[kHashBytes];
  if (!computeHash(typed, payload, hash)) return false;
  return sodium_memcmp(hash, payload + kSaltBytes, kHashBytes) == 0;
}

void burnPasswordHash(std::string_view typed) {
  static const uint8_t kNoSalt[kSaltBytes] = {};
  uint8_t hash[kHashBytes];
  computeHash(typed, kNoSalt, hash);
}

uint16_t storedPasswordHash(std::string_view stored) {
  if (stored.empty()) return 0;
  if (!isHashedPassword(stored)) return 1;
  uint16_t h = messages::nameHash(stored);
  return h != 0 ? h : 1;
}

}  // namespace users
