// The network call: the modem's response table, the login script's wait
// window, the room request file, the lock-step of the answering side with
// a fake transfer program standing for the node, and the node's mail file
// kept whole when the exchange breaks.
#include "network/net_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/clock_seam.h"
#include "terminal/line_timing.h"
#include "tests/net_fixture.h"

namespace {

using namespace std::string_literals;

TEST(NetCallPure, ResponseTable) {
  struct Case { const char* line; int code; bool fails; };
  const Case cases[] = {
      {"OK", network::RESP_OK, false},          {"connect", network::RESP_CONNECT, false},
      {"CONNECT 2400", network::RESP_CONNECT_2400, false},
      {"NO CARRIER", network::RESP_NO_CARRIER, true}, {"Busy", network::RESP_BUSY, true},
      {"NO DIALTONE", network::RESP_NO_DIALTONE, true}, {"NO ANSWER", network::RESP_NO_ANSWER, true},
      {"ERROR", network::RESP_ERROR, true},     {"RING", network::RESP_RING, false},
      {"CONNECT 9600", network::RESP_UNKNOWN, false}, {"", network::RESP_UNKNOWN, false},
      {"UNKNOWN", network::RESP_UNKNOWN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, network::responseCode(c.line)) << c.line;
    EXPECT_EQ(c.fails, network::responseFails(network::responseCode(c.line))) << c.line;
  }
}

TEST(NetCallPure, WaitWindowMatchesTheLastCharactersIgnoringCase) {
  network::WaitWindow w("in:");
  std::string got;
  int matchedAt = -1;
  const std::string stream = "Login prompt... log IN:";
  for (size_t i = 0; i < stream.size(); ++i)
    if (w.feed(uint8_t(stream[i])) && matchedAt < 0) matchedAt = int(i);
  EXPECT_EQ(int(stream.size()) - 1, matchedAt);
  // A window still holding its starting NULs never matches a shorter text.
  network::WaitWindow ab("ab");
  EXPECT_FALSE(ab.feed('b'));
  EXPECT_TRUE(ab.feed('a') || ab.feed('b'));
}

TEST(NetCallPure, RoomRequestImageAndParse) {
  EXPECT_EQ("\0"s, network::roomRequestImage({}));
  EXPECT_EQ("Lobby\0Far Room\0\0"s, network::roomRequestImage({"Lobby", "Far Room"}));
  EXPECT_EQ((std::vector<std::string>{"Lobby", "Far Room"}),
            network::parseRoomRequest("Lobby\0Far Room\0\0garbage"s));
  // Cut off by the end of the file, and a name far too long is cut to 30.
  EXPECT_EQ((std::vector<std::string>{"A", std::string(30, 'x')}),
            network::parseRoomRequest("A\0"s + std::string(50, 'x')));
  EXPECT_TRUE(network::parseRoomRequest(""s).empty());
}

// The node's side of the exchange, played by the fake transfer: what it
// "sends" is written into the directory, what it "receives" is recorded.
class NetCallTest : public qtest::NetTest {
 protected:
  struct Step {
    bool send;
    std::vector<std::string> files;
  };
  void SetUp() override {
    qtest::NetTest::SetUp();
    network::call::resetState();
    network::call::state().netLocal = true;
    // The node starts its batch while we wait for it.
    terminal::setLineTiming({[this] { return ms; }, [this](int d) { ms += d; },
                             [this](int d) {
                               ms += d;
                               line.rx.push_back('*');
                             }});
    network::call::hooks().transfer = [this](bool send, const std::string& where,
                                             const std::vector<std::string>& files) {
      steps.push_back({send, files});
      if (during) during(steps.size());
      if (int(steps.size()) == failAt) return false;
      if (send) {
        for (const std::string& f : files) sentBytes[f] = readFile(where + "/" + f);
      } else {
        for (auto& [name, bytes] : incoming[steps.size()]) writeFile(where + "/" + name, bytes);
      }
      // The files are in, but the protocol's closing bytes were lost.
      return int(steps.size()) != brokenAfter;
    };
  }
  void TearDown() override {
    network::call::hooks() = {};
    network::call::resetState();
    terminal::setLineTiming({});
    qtest::NetTest::TearDown();
  }
  static std::string readFile(const std::string& p) {
    std::string out;
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
      for (int c; (c = std::getc(f)) != EOF;) out.push_back(char(c));
      std::fclose(f);
    }
    return out;
  }
  static void writeFile(const std::string& p, const std::string& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  static bool storedText(uint32_t before, const std::string& part) {
    for (const messages::MessageRecord& m : storedSince(before))
      if (m.text.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<Step> steps;
  std::map<std::string, std::string> sentBytes;
  std::map<size_t, std::vector<std::pair<std::string, std::string>>> incoming;
  int failAt = 0;        // this step fails before anything passed
  int brokenAfter = 0;   // this step fails after its files passed whole
  std::function<void(size_t)> during;   // runs inside every step
  int64_t ms = 0;
};

TEST_F(NetCallTest, AnswererSendsFirstThenReceivesInLockStep) {
  dir.write("sample.mai", "");
  // Step 2: the node asks for our room "Shared" and one we do not have.
  incoming[2] = {{"roomreq.tmp", "Shared\0Nowhere\0\0"s}};
  incoming[4] = {{"mesg.tmp", ""}};
  incoming[6] = {{"room.0", qtest::roomMsg("9", "Zed", qtest::kNetNow - 60, "Hello from afar\n")},
                 {"room.1", ""}};
  const uint32_t before = core::cfg().newestMsg;
  ASSERT_TRUE(network::answerNode());
  ASSERT_EQ(6u, steps.size());
  const bool order[] = {true, false, true, false, true, false};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order[i], steps[i].send) << i;
  EXPECT_EQ(std::vector<std::string>{"mesg.tmp"}, steps[0].files);
  // The request for a room we cannot show leaves no file for its index.
  EXPECT_EQ(std::vector<std::string>{"room.0"}, steps[2].files);
  EXPECT_EQ(std::vector<std::string>{"roomreq.tmp"}, steps[4].files);
  // Our request names the node's rooms of our #ROOM lines, in order.
  EXPECT_EQ("Remote Shared\0Elsewhere\0\0"s, sentBytes["roomreq.tmp"]);
  // The received room file was incorporated, and the request we could not
  // serve reported in Aide.
  EXPECT_TRUE(storedText(before, "Hello from afar\n"));
  EXPECT_TRUE(storedText(before, "'Nowhere' room not found for remote."));
  EXPECT_FALSE(dir.exists("mesg.tmp"));
  EXPECT_FALSE(dir.exists("sample.mai"));
}

TEST_F(NetCallTest, NoRoomsToSendStillStartsABatch) {
  dir.write("NODES.VEL", "#NODE \"Sample Node\" x\n#MAIL_TMP sample.mai\n");
  incoming[2] = {{"roomreq.tmp", "\0"s}};
  ASSERT_TRUE(network::answerNode());
  ASSERT_EQ(6u, steps.size());
  EXPECT_EQ(std::vector<std::string>{"room.nil"}, steps[2].files);
  EXPECT_EQ("\0"s, sentBytes["roomreq.tmp"]);
}

TEST_F(NetCallTest, BrokenExchangeLeavesTheMailFileAsItWas) {
  const std::string mail = qtest::netBytes("5", {{'A', "Bob"}, {'Z', "Zed"}}, "private\n");
  for (int at = 1; at <= 6; ++at) {
    SCOPED_TRACE(at);
    dir.write("sample.mai", mail);
    // An old mesg.tmp of an earlier, successful exchange must not come back.
    steps.clear();
    failAt = at;
    incoming[2] = {{"roomreq.tmp", "\0"s}};
    ASSERT_FALSE(network::answerNode());
    EXPECT_EQ(mail, dir.readText("sample.mai"));
    EXPECT_FALSE(dir.exists("mesg.tmp"));
  }
}

TEST_F(NetCallTest, FailedAnswerKeepsTheRoomMarksSoTheNextExchangeSendsAgain) {
  users::RoomVisit& v = users::state().curUser.roomVisit[qtest::kSharedRoom];
  v.visitIndex = 3;   // where the login left the node's mark for the room
  incoming[2] = {{"roomreq.tmp", "Shared\0\0"s}};
  failAt = 3;         // the room file never arrives
  ASSERT_FALSE(network::answerNode());
  EXPECT_EQ(3, int(users::state().curUser.roomVisit[qtest::kSharedRoom].visitIndex));
  // A whole exchange moves the mark to this login.
  steps.clear();
  failAt = 0;
  incoming[4] = {{"mesg.tmp", ""}};
  ASSERT_TRUE(network::answerNode());
  EXPECT_EQ(0, int(users::state().curUser.roomVisit[qtest::kSharedRoom].visitIndex));
}

TEST_F(NetCallTest, AFailureBeforeTheMailWasTakenKeepsNewerMail) {
  // What an earlier exchange sent is still lying about as mesg.tmp; the
  // node's mail file has collected new mail since.
  dir.write("mesg.tmp", "old");
  dir.write("sample.mai", "new");
  failAt = 1;   // the caller's first step: receiving the node's mail
  EXPECT_FALSE(network::callNode());
  EXPECT_EQ("new", dir.readText("sample.mai"));
}

TEST_F(NetCallTest, TheMailFileHoldsItsMailAtEveryMomentUntilTheExchangeIsDone) {
  // A board killed at any step must find its mail for the node at the next
  // start; a mesg.tmp left by an earlier kill is only a copy and goes.
  const std::string mail = qtest::netBytes("5", {{'A', "Bob"}, {'Z', "Sample Node"}}, "private\n");
  dir.write("sample.mai", mail);
  dir.write("mesg.tmp", mail.substr(0, 7));
  incoming[2] = {{"roomreq.tmp", "\0"s}};
  incoming[4] = {{"mesg.tmp", ""}};
  during = [&](size_t step) {
    EXPECT_EQ(mail, dir.readText("sample.mai").substr(0, mail.size())) << "in step " << step;
    // Mail routed to the node while the exchange runs.
    if (step == 3) dir.write("sample.mai", dir.readText("sample.mai") + "later");
  };
  ASSERT_TRUE(network::answerNode());
  during = nullptr;
  EXPECT_EQ(mail, sentBytes["mesg.tmp"]);
  // Only what went is cut; the later mail waits for the next exchange.
  EXPECT_EQ("later", dir.readText("sample.mai"));
  EXPECT_FALSE(dir.exists("mesg.tmp"));
}

TEST_F(NetCallTest, ALastStepThatBrokeAfterItsFilesStillIncorporatesThemAndKeepsWhatWasSent) {
  // The answerer's last receive ends without the caller's closing bytes:
  // the caller's mail and room file came whole and are stored; the
  // answerer's own mail and room marks stay for the next exchange.
  const std::string ours = qtest::netBytes("5", {{'A', "Bob"}, {'Z', "Sample Node"}}, "ours\n");
  dir.write("sample.mai", ours);
  users::RoomVisit& v = users::state().curUser.roomVisit[qtest::kSharedRoom];
  v.visitIndex = 3;
  incoming[2] = {{"roomreq.tmp", "Shared\0\0"s}};
  incoming[4] = {{"mesg.tmp", qtest::netBytes("8", {{'A', "Zed"}, {'D', std::to_string(qtest::kNetNow - 5)},
                                                   {'O', "Sample Node"}, {'T', "Bob"}, {'Z', "Demo Board"}},
                                             "Letter for Bob\n")}};
  incoming[6] = {{"room.0", qtest::roomMsg("9", "Zed", qtest::kNetNow - 60, "Post from afar\n")}};
  brokenAfter = 6;
  const uint32_t before = core::cfg().newestMsg;
  ASSERT_FALSE(network::answerNode());
  EXPECT_TRUE(storedText(before, "Letter for Bob\n"));
  EXPECT_TRUE(storedText(before, "Post from afar\n"));
  EXPECT_EQ(ours, dir.readText("sample.mai"));
  EXPECT_EQ(3, int(users::state().curUser.roomVisit[qtest::kSharedRoom].visitIndex));

  // The caller, having finished, does not send again; the node resends its
  // mail and the room post: nothing is stored twice.
  steps.clear();
  brokenAfter = 0;
  const uint32_t second = core::cfg().newestMsg;
  ASSERT_TRUE(network::answerNode());
  EXPECT_FALSE(storedText(second, "Letter for Bob\n"));
  EXPECT_FALSE(storedText(second, "Post from afar\n"));
  EXPECT_EQ(ours, sentBytes["mesg.tmp"]);
}

TEST_F(NetCallTest, ACallerCutInTheRoomBatchKeepsTheMailItHadReceived) {
  dir.write("sample.mai", "");
  incoming[1] = {{"mesg.tmp", qtest::netBytes("8", {{'A', "Zed"}, {'D', std::to_string(qtest::kNetNow - 5)},
                                                   {'O', "Sample Node"}, {'T', "Bob"}, {'Z', "Demo Board"}},
                                             "Early letter\n")}};
  // The batch breaks off inside its message: nothing of it is stored.
  const std::string post = qtest::roomMsg("11", "Yan", qtest::kNetNow - 30, "Cut short\n");
  incoming[3] = {{"room.0", post.substr(0, post.size() - 4)}};
  brokenAfter = 3;
  const uint32_t before = core::cfg().newestMsg;
  EXPECT_FALSE(network::callNode());
  EXPECT_TRUE(storedText(before, "Early letter\n"));
  EXPECT_FALSE(storedText(before, "Cut short"));
  EXPECT_FALSE(dir.exists("temp/roomin.0"));
}

TEST_F(NetCallTest, FilesABoardWasStoppedBeforeStoringAreTakenInAtTheNextExchange) {
  // The board was killed after the node's files had come and before it
  // stored them; the node, its side done, will not send them again.
  struct Case {
    const char* mark;
    const char* roomFile;
    const char* number;
  };
  // Stopped with the batch renamed, and in the middle of the batch (the
  // first file whole, still under its sent name).
  for (const Case& c : {Case{"Sample Node\nR 2\n", "temp/roomin.0", "8"},
                        Case{"Sample Node\nB 2\n", "temp/room.0", "9"}}) {
    SCOPED_TRACE(c.mark);
    const std::string letter = qtest::netBytes(c.number, {{'A', "Zed"}, {'D', std::to_string(qtest::kNetNow - 5)},
                                                          {'O', "Sample Node"}, {'T', "Bob"}, {'Z', "Demo Board"}},
                                               "Left letter\n");
    const std::string post = qtest::roomMsg(c.number, "Zed", qtest::kNetNow - 60, "Left post\n");
    for (int round = 0; round < 2; ++round) {
      // The second round: stopped again in the middle of storing them.
      dir.write("temp/netin.tmp", c.mark);
      dir.write(c.roomFile, post);
      dir.write("temp/mesg.tmp", letter);
      dir.write("sample.mai", "");
      steps.clear();
      incoming[2] = {{"roomreq.tmp", "\0"s}};
      incoming[4] = {{"mesg.tmp", ""}};
      const uint32_t before = core::cfg().newestMsg;
      ASSERT_TRUE(network::answerNode());
      int letters = 0, posts = 0;
      for (const messages::MessageRecord& m : storedSince(before)) {
        letters += m.text.find("Left letter\n") != std::string::npos && m.room == rooms::MAILROOM;
        posts += m.text.find("Left post\n") != std::string::npos && m.room == qtest::kSharedRoom;
      }
      EXPECT_EQ(round == 0 ? 1 : 0, letters) << round;
      EXPECT_EQ(round == 0 ? 1 : 0, posts) << round;
      EXPECT_FALSE(dir.exists("temp/netin.tmp"));
    }
  }
  // A mark of the mail alone takes no room file in: those in #TEMPPATH
  // are not the node's.
  dir.write("temp/netin.tmp", "Sample Node\nM 0\n");
  dir.write("temp/roomin.0", qtest::roomMsg("12", "Zed", qtest::kNetNow - 60, "Not received\n"));
  steps.clear();
  const uint32_t before = core::cfg().newestMsg;
  ASSERT_TRUE(network::answerNode());
  EXPECT_FALSE(storedText(before, "Not received\n"));
}

TEST_F(NetCallTest, CallerReceivesFirstAndRenamesRoomFilesByRequest) {
  dir.write("sample.mai", "");
  incoming[1] = {{"mesg.tmp", ""}};
  incoming[3] = {{"room.0", qtest::roomMsg("11", "Yan", qtest::kNetNow - 30, "Round trip\n")}};
  incoming[5] = {{"roomreq.tmp", "\0"s}};
  const uint32_t before = core::cfg().newestMsg;
  ASSERT_TRUE(network::callNode());
  const bool order[] = {false, true, false, true, false, true};
  ASSERT_EQ(6u, steps.size());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order[i], steps[i].send) << i;
  EXPECT_TRUE(storedText(before, "Round trip\n"));
}

}  // namespace

namespace {

// The wait after the last batch, on a fake line whose carrier the far side
// drops at a given moment of a clock the waits move by hand.
class FarHangUpTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    qtest::TerminalTest::SetUp();
    network::call::resetState();
    terminal::setLineTiming({[this] { return ms; }, [this](int d) { advance(d); },
                             [this](int d) { advance(d); }});
    terminal::setSecondsSource([this] { return int32_t(ms / 1000); });
  }
  void TearDown() override {
    terminal::setSecondsSource({});
    terminal::setLineTiming({});
    network::call::resetState();
    qtest::TerminalTest::TearDown();
  }
  void advance(int d) {
    ms += d;
    if (dropAt >= 0 && ms >= dropAt) line.carrier = false;
  }
  int64_t ms = 0;
  int64_t dropAt = -1;
};

TEST_F(FarHangUpTest, EndsWhenTheCarrierGoesOrAtTheTimeOut) {
  struct Case {
    int64_t dropAt;     // -1: the node never hangs up
    int64_t endsAt;     // ms on the clock when the wait returns
  } cases[] = {{0, 0}, {1200, 1200}, {4900, 4900}, {-1, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropAt);
    ms = 0;
    dropAt = c.dropAt;
    line.carrier = c.dropAt != 0;
    network::awaitFarHangUp();
    EXPECT_EQ(c.endsAt, ms);
  }
}

TEST_F(FarHangUpTest, ALocalLinkHasNoCarrierToWaitFor) {
  network::call::state().netLocal = true;
  network::awaitFarHangUp();
  EXPECT_EQ(0, ms);
}

}  // namespace
