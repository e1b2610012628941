/*
 * Checks how passwords are stored and compared, through the public functions alone. A new hash
 * must have a fixed form and its own salt, a damaged one must match nothing, and a clear field is
 * compared directly. Letter case is ignored, but length and trailing spaces count. The tests share
 * no state.
 */
#include "users/password.h"

#include <gtest/gtest.h>

#include <string>

using users::hashPassword;
using users::passwordMatches;

// Every hash costs tens of milliseconds by design, so these tests make few.
TEST(Password, StoredFormIsMarkedSaltedAndChecksIgnoringCase) {
  std::string a = hashPassword("Swordfish");
  std::string b = hashPassword("Swordfish");
  // One mark byte, one digit for the parameter set and 28 base64 characters, which carry 21 bytes.
  ASSERT_EQ(30u, a.size());
  EXPECT_EQ('\x7F', a[0]);
  EXPECT_EQ('1', a[1]);
  for (size_t i = 2; i < a.size(); ++i)
    EXPECT_TRUE(isalnum((unsigned char)a[i]) || a[i] == '-' || a[i] == '_') << a;
  EXPECT_NE(a, b) << "each hash has its own salt";
  EXPECT_TRUE(users::isHashedPassword(a));
  EXPECT_EQ(std::string::npos, a.find("word"));

  EXPECT_TRUE(passwordMatches(a, "Swordfish"));
  EXPECT_TRUE(passwordMatches(b, "SWORDFISH"));
  EXPECT_FALSE(passwordMatches(a, "Swordfis"));
  EXPECT_FALSE(passwordMatches(a, "Swordfish "));
}

TEST(Password, MalformedStoredFormMatchesNothing) {
  std::string good = hashPassword("pw");
  std::string flipped = good;
  // Picks the other letter if an 'A' is already there, so the hash really changes.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      good.substr(0, 29),             // cut short
      good + "A",                     // too long
      flipped,                        // hash altered
      std::string("\x7F" "2") + good.substr(2),  // unknown parameter set
      std::string("\x7F" "1") + std::string(28, '!'),  // not base64
      "\x7F",
  };
  for (const std::string& stored : cases) EXPECT_FALSE(passwordMatches(stored, "pw")) << stored;
}

TEST(Password, ClearFieldOfAnOldInstallationComparesIgnoringCase) {
  EXPECT_FALSE(users::isHashedPassword("secret"));
  EXPECT_TRUE(passwordMatches("Secret", "sECRET"));
  EXPECT_FALSE(passwordMatches("Secret", "Secre"));
  EXPECT_FALSE(passwordMatches("Secret", "Secret1"));
  EXPECT_FALSE(passwordMatches("", ""));
  // 8-bit characters have no case.
  EXPECT_FALSE(passwordMatches("\xE4x", "\xC4x"));
}

TEST(Password, TableHashIsNonZeroForAnyPasswordAndHidesClearOnes) {
  EXPECT_EQ(0, users::storedPasswordHash(""));
  // Different clear passwords share the value 1; 0 is left for an empty field.
  EXPECT_EQ(1, users::storedPasswordHash("secret"));
  EXPECT_EQ(1, users::storedPasswordHash("other"));
  std::string stored = hashPassword("secret");
  // The salt changes the value from run to run, so no exact number can be expected.
  EXPECT_NE(0, users::storedPasswordHash(stored));
}
