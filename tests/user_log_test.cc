/*
 * Runs the user log against a real LOG.DAT in a temporary home directory. The usual path is to
 * write account records with putLog, rebuild the in-memory table from the file, then try logins,
 * lookups, reordering or saves and compare the table, the current user and the file's bytes. Two
 * numberings must be kept apart: checkLogin and findUser answer with an index into the table,
 * which runs from the latest caller down, while getLog, putLog and findUserRecord work with record
 * slots. The log state is shared by the whole process, so the fixture resets it around each test.
 */
#include "users/user_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/system.h"
#include "base/name_hash.h"
#include "users/call_vars.h"
#include "users/log_build.h"
#include "users/password.h"
#include "users/state.h"

#include "base/datetime.h"

namespace fs = std::filesystem;
using namespace users;

namespace {

constexpr int kSlots = 8;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A home directory with a cleared LOG.DAT of kSlots records.
class UserLog : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs running at the same time out of each
    // other's directories.
    home_ = fs::temp_directory_path() /
            ("qvel_userlog_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    old_ = fs::current_path();
    fs::current_path(home_);
    // Both resets come first, so that the settings, the console sink and the table size below are
    // made on fresh state.
    core::resetState();
    users::resetState();
    core::cfg().homePath = home_.string();
    core::cfg().maxLogTab = kSlots;
    core::setConsoleSink([this](std::string_view s) { console_ += s; });
    state().logTab.resize(kSlots + 1);
    ASSERT_TRUE(openLogFile(true));
    clearLogFile();
  }
  void TearDown() override {
    users::resetState();
    // The sink holds a pointer to this fixture, so it has to go before the fixture does.
    core::setConsoleSink(nullptr);
    // Step out of the home directory before deleting it, or the process would be left in a
    // directory that is gone.
    fs::current_path(old_);
    fs::remove_all(home_);
  }

  // An account written straight into LOG.DAT, as a user created earlier
  // would be; the table is then rebuilt.
  void addUser(int slot, const std::string& name, const std::string& initials,
               const std::string& password, uint32_t callNumber, bool hashed = true) {
    LogRecord r;
    r.name = name;
    r.initials = initials;
    // With hashed false the text goes into the record as it is, which gives an account whose
    // password is still in clear.
    r.password = hashed ? hashPassword(password) : password;
    r.inUse = true;
    r.callNumber = callNumber;
    // Only the record is written here; the test itself calls rebuildLogTab after its last addUser.
    putLog(r, slot);
  }

  // Joins the 13-byte encoded form of every table entry, so that a search covers what the encoder
  // puts out.
  std::string logTabBytes() {
    std::string out;
    for (const LogTabEntry& e : state().logTab) {
      uint8_t b[13];
      encodeLogTabEntry(e, b);
      out.append(reinterpret_cast<char*>(b), sizeof b);
    }
    return out;
  }

  fs::path home_, old_;
  std::string console_;
};

}  // namespace

TEST_F(UserLog, NoClearPasswordReachesLogDatOrLogTab) {
  LogRecord r;
  r.name = "Alice";
  r.initials = "AB";
  setPassword(r, "swordfish");
  r.inUse = true;
  putLog(r, 3);
  rebuildLogTab();
  // The upper-case form is searched for as well: passwords match in either case, so a folded copy
  // would give away just as much.
  for (const std::string& file : {readFile(home_ / "LOG.DAT"), logTabBytes()}) {
    EXPECT_EQ(std::string::npos, file.find("swordfish"));
    EXPECT_EQ(std::string::npos, file.find("SWORDFISH"));
  }
  EXPECT_EQ(0, checkLogin("ab", "SwordFish"));  // the only live account heads the table
  EXPECT_EQ("Alice", state().curUser.name);
  EXPECT_EQ(3, state().curUserSlot);
  // The file is read again because a login can write the record back, as the next test shows.
  EXPECT_EQ(std::string::npos, readFile(home_ / "LOG.DAT").find("swordfish"));
}

TEST_F(UserLog, ClearPasswordOfAnOldInstallationLogsInOnceAndIsStoredHashed) {
  addUser(2, "Old Timer", "OT", "Secret", 5, /*hashed=*/false);
  rebuildLogTab();
  // A clear password gets the fixed value 1 in the table, so only the record itself can decide the
  // login.
  ASSERT_EQ(1, logTab()[0].passwordHash) << "no bit of the clear password in the table";

  // One letter too many must fail while the stored text is still clear, before the successful
  // login replaces it.
  EXPECT_EQ(-1, checkLogin("OT", "Secrets"));
  int i = checkLogin("ot", "sECRET");
  ASSERT_EQ(0, i);
  std::string dat = readFile(home_ / "LOG.DAT");
  EXPECT_EQ(std::string::npos, dat.find("Secret"));
  LogRecord stored;
  getLog(stored, 2);
  EXPECT_TRUE(isHashedPassword(stored.password));
  // After the login the file, the current user and the table entry must all agree on the new hash.
  EXPECT_EQ(stored.password, state().curUser.password);
  EXPECT_EQ(storedPasswordHash(stored.password), logTab()[0].passwordHash);
  EXPECT_EQ("Old Timer", stored.name) << "the rest of the record is kept";

  // From now on the hash decides, still ignoring case.
  EXPECT_EQ(0, checkLogin("OT", "SECRET"));
  EXPECT_EQ(-1, checkLogin("OT", "Secre"));
}

TEST_F(UserLog, UsersWithTheSameInitialsAreToldApartByPassword) {
  addUser(0, "Jane", "JD", "alpha1", 10);
  addUser(1, "John", "jd", "beta22", 20);
  rebuildLogTab();

  // Jane's call number 10 is lower than John's 20, so she is at table index 1 although her record
  // is in slot 0.
  EXPECT_EQ(1, checkLogin("JD", "ALPHA1"));
  EXPECT_EQ("Jane", state().curUser.name);
  EXPECT_EQ(0, checkLogin("Jd", "beta22"));
  EXPECT_EQ("John", state().curUser.name);
  EXPECT_EQ(-1, checkLogin("JD", "gamma3"));
  EXPECT_EQ(-1, checkLogin("XY", "alpha1")) << "password right, initials wrong";

  struct Case {
    const char* initials;
    const char* password;
    // A record slot, not a table index: 0 means Jane here, who is at index 1. With -1 no account
    // is left out of the comparison.
    int self;
    bool poor;
  };
  // Length counts too: the empty password and "a" are poor, while the two characters of "ok" are
  // enough.
  const Case cases[] = {
      {"jd", "ALPHA1", -1, true},  // Jane's, for someone else
      {"jd", "alpha1", 0, false},  // Jane keeping her own
      {"xy", "alpha1", -1, false}, // other initials: login can tell them apart
      {"jd", "a", -1, true},
      {"jd", "", -1, true},
      {"jd", "ok", -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.poor, poorPassword(c.initials, c.password, c.self)) << c.initials << "/" << c.password;
}

TEST_F(UserLog, ShortPasswordsAndKilledAccountsNeverLogIn) {
  // The password typed below equals the stored one, so the refusal can only come from its length
  // of one.
  addUser(0, "Tiny", "TT", "x", 1, /*hashed=*/false);
  addUser(1, "Gone", "GG", "gonepw", 2);
  LogRecord gone;
  getLog(gone, 1);
  // Name, initials and password stay in the record; clearing inUse alone must shut the account
  // out.
  gone.inUse = false;
  putLog(gone, 1);
  rebuildLogTab();
  EXPECT_EQ(-1, checkLogin("TT", "x"));
  EXPECT_EQ(-1, checkLogin("GG", "gonepw"));
  EXPECT_EQ(-1, findUser("Gone"));
}

TEST_F(UserLog, FindUserConfirmsHashHitsByName) {
  // Characters eight places apart are hashed at the same shift, so these
  // two names collide.
  ASSERT_EQ(messages::nameHash("Axxxxxxxb"), messages::nameHash("Bxxxxxxxa"));
  // Call numbers 30 and 40 put the B name at index 0. A search for the A name meets that entry
  // first, with the same hash, and must go on to index 1.
  addUser(4, "Axxxxxxxb", "A1", "pw", 30, false);
  addUser(5, "Bxxxxxxxa", "B1", "pw", 40, false);
  rebuildLogTab();
  EXPECT_EQ(1, findUser("axxxxxxxB"));
  EXPECT_EQ(0, findUser("BXXXXXXXA"));
  EXPECT_EQ(-1, findUser("Cxxxxxxxc"));
  EXPECT_EQ(-1, findUser("")) << "an empty name must not find a free slot";
  LogRecord r;
  // The result is the slot, 4, where findUser gave index 1 for the same name.
  EXPECT_EQ(4, findUserRecord("Axxxxxxxb", r));
  EXPECT_EQ("Axxxxxxxb", r.name);
  EXPECT_EQ(-1, findUserRecord("nobody", r));
}

TEST_F(UserLog, MoveToFrontShiftsTheMoreRecentCallersDown) {
  // Falling call numbers, 100 down to 97, make table index and slot equal at the start.
  for (int s = 0; s < 4; ++s) addUser(s, "U" + std::to_string(s), "I" + std::to_string(s), "", 100 - s, false);
  rebuildLogTab();  // slots 0,1,2,3 in that order
  getLog(state().curUser, 2);
  // The new call number is set only in the current user, so finding 200 in the table shows that
  // moveToFront fills the front entry from there.
  state().curUser.callNumber = 200;
  moveToFront(2);
  std::vector<int> slots;
  for (int i = 0; i < 5; ++i) slots.push_back(logTab()[size_t(i)].slot);
  EXPECT_EQ((std::vector<int>{2, 0, 1, 3, 4}), slots);
  EXPECT_EQ(200u, logTab()[0].callNumber);
  EXPECT_EQ(messages::nameHash("U2"), logTab()[0].nameHash);
  EXPECT_EQ(0, state().curUserTabIdx);
  // Two entries, slots 0 and 1, stood ahead of this caller.
  EXPECT_EQ(2, state().callersSince);
}

TEST_F(UserLog, CallVariablesRoundTripThroughTheRecord) {
  LogRecord& u = state().curUser;
  u.width = 72;
  u.nulls = 2;
  u.upperOnly = u.tabs = u.aide = u.roomDescriptions = u.ibmGraphics = true;
  u.termType = "ansi-bbs";
  logToVars();
  const CallVars& v = callVars();
  EXPECT_EQ(72, v.termWidth);
  EXPECT_EQ(2, v.termNulls);
  EXPECT_TRUE(v.termUpper && v.termTabs && v.userAide && v.userRoomDesc && v.termIBM && v.termAnsi);
  EXPECT_FALSE(v.termLinefeeds || v.userExpert || v.userSysop || v.userProblem);
  callVars().termAnsi = false;
  callVars().userSysop = true;
  // saveCurUser writes to this slot, and must first carry the changed call variables back into the
  // record.
  state().curUserSlot = 6;
  saveCurUser();
  LogRecord back;
  getLog(back, 6);
  EXPECT_EQ("TTY", back.termType);
  // The sysop flag comes from the changed variable, while the aide flag has survived the whole
  // round trip.
  EXPECT_TRUE(back.sysop && back.aide);
  EXPECT_EQ(72, back.width);
}

TEST_F(UserLog, RebuildTakesTheTableFromTheFile) {
  addUser(1, "Early", "E", "", 7, false);
  addUser(6, "Late", "L", "", 9, false);
  rebuildLogTab();
  // The call count is taken from the highest call number found in the file.
  EXPECT_EQ(9u, core::cfg().callCount);
  EXPECT_EQ(6, logTab()[0].slot);
  EXPECT_EQ(1, logTab()[1].slot);
  EXPECT_NE(std::string::npos, console_.find("2 valid log entries."));
  EXPECT_NE(std::string::npos, console_.find("9 calls."));
}

TEST_F(UserLog, ShortLogDatEndsTheProgramWithTheReadFailure) {
  closeLogFile();
  // Leaves three whole records of 1099 bytes, slots 0 to 2, and 500 bytes of the fourth.
  fs::resize_file(home_ / "LOG.DAT", 1099 * 3 + 500);
  ASSERT_TRUE(openLogFile());
  LogRecord r;
  getLog(r, 2);  // whole records still read
  // The exit happens in a child process, so the test goes on and can read the crash.vel the child
  // left behind.
  EXPECT_EXIT(getLog(r, 3), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
              "");
  EXPECT_NE(std::string::npos, readFile(home_ / "crash.vel").find("getLog-read fail EOF detected!"));
  EXPECT_NE(std::string::npos, readFile(home_ / "crash.vel").find("module library at line 137"));
}

TEST_F(UserLog, FailedWriteEndsTheProgramWithTheWriteFailure) {
  closeLogFile();
  // A stream opened for reading only makes the write fail without harming the file.
  state().logFile = std::fopen((home_ / "LOG.DAT").c_str(), "rb");
  ASSERT_NE(nullptr, state().logFile);
  LogRecord r;
  EXPECT_EXIT(putLog(r, 1), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
              "");
  EXPECT_NE(std::string::npos, readFile(home_ / "crash.vel").find("putLog-write fail"));
}

TEST(LogTabBuild, OrderIsMostRecentFirstAndFreeSlotsLast) {
  std::vector<LogRecord> recs(6);
  const struct {
    const char* name;
    bool inUse;
    uint32_t call;
  } rows[] = {{"", false, 0}, {"A", true, 5}, {"Dead", false, 50}, {"B", true, 8},
              {"C", true, 5}, {"", false, 0}};
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].name = rows[i].name;
    recs[i].initials = rows[i].name;
    recs[i].inUse = rows[i].inUse;
    recs[i].callNumber = rows[i].call;
    recs[i].permanent = i == 4;
  }
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // 1 would become part of it.
  recs[1].password = "\x7F" "1somehash";
  LogTabBuild b = buildLogTab(recs);
  std::vector<int> slots;
  for (const auto& e : b.entries) slots.push_back(e.slot);
  // B leads with call 8; A and C tie at 5 and keep slot order. The free slots follow, with the
  // killed account in slot 2 ahead of 0 and 5.
  EXPECT_EQ((std::vector<int>{3, 1, 4, 2, 0, 5}), slots);
  EXPECT_EQ(50u, b.callCount) << "a killed account's call number still counts";
  EXPECT_EQ(3, b.valid);
  // Entry 3 is the killed account; its name, initials and password hashes must be blank although
  // the record still has a name.
  EXPECT_EQ(0, b.entries[3].nameHash + b.entries[3].initialsHash + b.entries[3].passwordHash);
  EXPECT_EQ(1, b.entries[2].permanent);
  EXPECT_EQ(storedPasswordHash(recs[1].password), b.entries[1].passwordHash);
  EXPECT_EQ(0, b.entries[0].passwordHash) << "an empty password field hashes to 0";
}
