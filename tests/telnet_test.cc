// The modem's telnet layer: negotiation, the receive parser across reads,
// and the escaping of output.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <string>

#include "platform/telnet.h"

namespace {

using namespace platform::tn;
using platform::Telnet;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}

struct Fed {
  std::string data, reply;
};

Fed feed(Telnet& t, const std::string& in) {
  Fed f;
  t.receive(reinterpret_cast<const uint8_t*>(in.data()), in.size(), f.data, f.reply);
  return f;
}

std::string sent(Telnet& t, const std::string& in) {
  std::string out;
  t.send(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  t.endOutput(out);
  return out;
}

TEST(TelnetTest, FirstOffersAndTheirAnswers) {
  Telnet t;
  std::string out;
  t.start(out);
  EXPECT_EQ(bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                   IAC, DO, TTYPE, IAC, DO, NEW_ENVIRON}),
            out);
  // The client agrees to everything: no further answers are due.
  Fed f = feed(t, bytes({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL,
                         BINARY}));
  EXPECT_EQ("", f.reply);
  EXPECT_TRUE(t.localOn(ECHO) && t.localOn(SGA) && t.localOn(BINARY));
  EXPECT_TRUE(t.remoteOn(SGA) && t.remoteOn(BINARY));
  // Asked again, it stays quiet: the option is already on.
  EXPECT_EQ("", feed(t, bytes({IAC, DO, ECHO, IAC, WILL, BINARY})).reply);
}

TEST(TelnetTest, OtherOptionsAreRefused) {
  Telnet t;
  Fed f = feed(t, bytes({IAC, WILL, LINEMODE, IAC, DO, LINEMODE, IAC, WILL, NAWS, IAC, DO, 200,
                         IAC, WILL, ECHO}));   // the caller may not echo for us
  EXPECT_EQ(bytes({IAC, DONT, LINEMODE, IAC, WONT, LINEMODE, IAC, DONT, NAWS, IAC, WONT, 200,
                   IAC, DONT, ECHO}),
            f.reply);
  // A refusal of something that is off needs no answer.
  EXPECT_EQ("", feed(t, bytes({IAC, WONT, LINEMODE, IAC, DONT, LINEMODE})).reply);
}

TEST(TelnetTest, RefusedOffersAndLaterWithdrawals) {
  Telnet t;
  std::string out;
  t.start(out);
  // Refusing our WILL ECHO is final, without an answer; a DONT of an
  // agreed option is acknowledged once.
  Fed f = feed(t, bytes({IAC, DONT, ECHO, IAC, DO, BINARY, IAC, DONT, BINARY, IAC, DONT, BINARY}));
  EXPECT_EQ(bytes({IAC, WONT, BINARY}), f.reply);
  EXPECT_FALSE(t.localOn(ECHO));
  EXPECT_FALSE(t.localOn(BINARY));
}

// Two sides that each answer everything the other says reach a quiet line.
TEST(TelnetTest, NegotiationNeverLoops) {
  Telnet a, b;
  std::string toB, toA;
  a.start(toB);
  b.start(toA);   // both offer at once, as when the board dials another board
  int rounds = 0;
  while ((!toA.empty() || !toB.empty()) && rounds < 20) {
    std::string nextA, nextB, data;
    a.receive(reinterpret_cast<const uint8_t*>(toA.data()), toA.size(), data, nextB);
    b.receive(reinterpret_cast<const uint8_t*>(toB.data()), toB.size(), data, nextA);
    EXPECT_EQ("", data);
    toA = nextA;
    toB = nextB;
    ++rounds;
  }
  EXPECT_LT(rounds, 5);
  EXPECT_TRUE(a.localOn(BINARY) && a.remoteOn(BINARY) && b.localOn(BINARY) && b.remoteOn(BINARY));
  EXPECT_TRUE(a.localOn(SGA) && a.remoteOn(SGA));
  // Each offered ECHO and refused the other's (a peer may not echo for us).
  EXPECT_FALSE(a.localOn(ECHO));
  EXPECT_FALSE(a.remoteOn(ECHO));
}

TEST(TelnetTest, SequencesSplitAcrossReads) {
  const std::string stream =
      "ab" + bytes({IAC, IAC}) + "c" + bytes({IAC, DO, SGA}) + bytes({IAC, NOP}) + "d" +
      bytes({IAC, SB, TTYPE, 0, 'x', IAC, IAC, 'y', IAC, SE}) + "e\r" + bytes({0}) + "f\r\ng";
  const std::string wantData = "ab\xFF" "cde\rf\rg";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= stream.size(); cut2 += 3) {
      Telnet t;
      Fed a = feed(t, stream.substr(0, cut));
      Fed b = feed(t, stream.substr(cut, cut2 - cut));
      Fed c = feed(t, stream.substr(cut2));
      ASSERT_EQ(wantData, a.data + b.data + c.data) << cut << " " << cut2;
      ASSERT_EQ(bytes({IAC, WILL, SGA}), a.reply + b.reply + c.reply) << cut << " " << cut2;
      ASSERT_EQ(bytes({TTYPE, 0, 'x', IAC, 'y'}), t.lastSubneg());
    }
  }
}

TEST(TelnetTest, OverlongSubnegotiationIsCutAndSkipped) {
  Telnet t;
  std::string flood = bytes({IAC, SB, NAWS}) + std::string(100000, 'z') + bytes({IAC, SE}) + "ok";
  Fed f = feed(t, flood);
  EXPECT_EQ("ok", f.data);
  EXPECT_EQ(kMaxSubneg, t.lastSubneg().size());
  // An unterminated one swallows what follows, but nothing else happens.
  Telnet u;
  EXPECT_EQ("", feed(u, bytes({IAC, SB}) + std::string(1000, 'q')).data);
  EXPECT_EQ("x", feed(u, bytes({IAC, SE}) + "x").data);
}

TEST(TelnetTest, CarriageReturnsOnInput) {
  struct { std::string in, out; } cases[] = {
      {"a\r" + bytes({0}) + "b", "a\rb"},
      {"a\r\nb", "a\rb"},
      {"a\rb", "a\rb"},          // a bare CR is kept, the next byte too
      {"\r\r\n", "\r\r"},
      {"\n", "\n"},
  };
  for (const auto& c : cases) {
    Telnet t;
    EXPECT_EQ(c.out, feed(t, c.in).data) << c.in;
  }
  // In BINARY from the caller every byte is data.
  Telnet t;
  feed(t, bytes({IAC, WILL, BINARY}));
  EXPECT_EQ("a\r" + bytes({0}) + "\r\n", feed(t, "a\r" + bytes({0}) + "\r\n").data);
}

TEST(TelnetTest, OutputEscaping) {
  Telnet t;
  EXPECT_EQ("a" + bytes({IAC, IAC}) + "b", sent(t, "a\xFF" "b"));
  EXPECT_EQ("x\r\ny\r" + bytes({0}) + "z\r" + bytes({0}), sent(t, "x\r\ny\rz\r"));
  // A CR LF cut between two sends is still CR LF.
  std::string out2;
  t.send(reinterpret_cast<const uint8_t*>("a\r"), 2, out2);
  t.send(reinterpret_cast<const uint8_t*>("\nb\r"), 3, out2);
  t.send(reinterpret_cast<const uint8_t*>("c"), 1, out2);
  EXPECT_EQ("a\r\nb\r" + bytes({0}) + "c", out2);
  std::string out;
  t.start(out);
  feed(t, bytes({IAC, DO, BINARY}));
  ASSERT_TRUE(t.localOn(BINARY));
  EXPECT_EQ("\r" + bytes({IAC, IAC}) + "\r", sent(t, "\r\xFF\r"));
}

// The output coding against its rule, byte by byte: 0xFF doubled, a CR not
// followed by LF given its NUL outside BINARY and sent bare in it, whatever
// the sends are cut into. Every other round has long sends, so that the
// coder's wide scan meets CRs and IACs at every place of its blocks, a CR
// LF across two of them included.
TEST(TelnetTest, OutputEscapingOfRandomStreamsCutAnywhere) {
  std::mt19937 rng(7);
  const uint8_t pool[] = {'a', 'b', ' ', '\r', '\n', 0, IAC, '+',
                          'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  for (int round = 0; round < 1200; ++round) {
    const bool longSends = round % 2;
    const bool binary = round % 4 >= 2;
    std::string in;
    size_t len = rng() % (longSends ? 300 : 40);
    for (size_t i = 0; i < len; ++i) in.push_back(char(pool[rng() % sizeof pool]));
    std::string want;
    for (size_t i = 0; i < in.size(); ++i) {
      uint8_t c = uint8_t(in[i]);
      want.push_back(char(c));
      if (c == IAC) want.push_back(char(IAC));
      if (!binary && c == '\r' && (i + 1 == in.size() || in[i + 1] != '\n')) want.push_back('\0');
    }
    Telnet t;
    if (binary) {
      std::string offers;
      t.start(offers);
      feed(t, bytes({IAC, DO, BINARY}));
      ASSERT_TRUE(t.localOn(BINARY));
    }
    std::string out;
    for (size_t at = 0; at < in.size();) {
      size_t k = std::min(in.size() - at, size_t(rng() % (longSends ? 90 : 6)));
      t.send(reinterpret_cast<const uint8_t*>(in.data() + at), k, out);
      at += k;
    }
    t.endOutput(out);
    ASSERT_EQ(want, out) << "round " << round;
  }
}

TEST(TelnetTest, RawPassesEverything) {
  Telnet t(false);
  std::string out;
  t.start(out);
  EXPECT_EQ("", out);
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  EXPECT_EQ(all, sent(t, all));
  Fed f = feed(t, all);
  EXPECT_EQ(all, f.data);
  EXPECT_EQ("", f.reply);
}

}  // namespace

// A client that agrees to tell is asked; its answers give the character set.
TEST(TelnetTest, TerminalTypeAndLocaleAreAskedAndRead) {
  Telnet t;
  std::string out;
  t.start(out);
  EXPECT_FALSE(t.clientOwesAnswer());   // silence so far: nothing to wait for
  Fed f = feed(t, bytes({IAC, WILL, TTYPE, IAC, WILL, NEW_ENVIRON}));
  std::string askType = bytes({IAC, SB, TTYPE, 1, IAC, SE});
  EXPECT_EQ(0u, f.reply.find(askType));
  EXPECT_NE(std::string::npos, f.reply.find(bytes({IAC, SB, NEW_ENVIRON, 1, 3}) + "LC_ALL"));
  EXPECT_TRUE(t.clientOwesAnswer());
  feed(t, bytes({IAC, SB, TTYPE, 0}) + "XTERM-256COLOR" + bytes({IAC, SE}));
  EXPECT_EQ("XTERM-256COLOR", t.terminalType());
  EXPECT_TRUE(t.clientOwesAnswer());   // the locale is still to come
  EXPECT_EQ(platform::ClientCharset::utf8, t.clientCharset());
  // The locale outweighs the type; an escaped code is a plain byte, and a
  // variable without a value is not defined.
  feed(t, bytes({IAC, SB, NEW_ENVIRON, 0, 3}) + "LC_ALL" + bytes({3}) + "LANG" + bytes({1}) +
              "en_US" + bytes({2, 1}) + "ISO" + bytes({IAC, SE}));
  EXPECT_FALSE(t.clientOwesAnswer());
  EXPECT_EQ(platform::ClientCharset::cp437, t.clientCharset());

  // A client that refuses both owes nothing and says nothing; our own call
  // out asks nothing.
  Telnet r;
  r.start(out);
  feed(r, bytes({IAC, WONT, TTYPE, IAC, WONT, NEW_ENVIRON}));
  EXPECT_FALSE(r.clientOwesAnswer());
  EXPECT_EQ(platform::ClientCharset::unknown, r.clientCharset());
  Telnet d;
  std::string dialled;
  d.start(dialled, false);
  EXPECT_EQ(std::string::npos, dialled.find(bytes({IAC, DO, TTYPE})));
}

TEST(TelnetTest, CharsetOfTheClientsWords) {
  using platform::ClientCharset;
  struct Case {
    const char *type, *lcAll, *lcCtype, *lang;
    ClientCharset want;
  } cases[] = {
      {"", "", "", "", ClientCharset::unknown},
      {"XTERM-256COLOR", "", "", "", ClientCharset::utf8},
      {"screen.xterm-256color", "", "", "", ClientCharset::utf8},
      {"tmux-256color", "", "", "", ClientCharset::utf8},
      {"LINUX", "", "", "", ClientCharset::utf8},
      {"ANSI-BBS", "", "", "", ClientCharset::cp437},
      {"syncterm", "", "", "", ClientCharset::cp437},
      {"ansi", "", "", "en_US.UTF-8", ClientCharset::utf8},
      {"xterm", "", "", "C", ClientCharset::cp437},
      {"xterm", "C.utf8", "", "C", ClientCharset::utf8},
      {"xterm", "", "de_DE.ISO-8859-1", "de_DE.UTF-8", ClientCharset::cp437},
      {"vt100", "", "", "", ClientCharset::unknown},
      {"xtermish", "", "", "", ClientCharset::unknown},
      {"dumb-utf8", "", "", "", ClientCharset::utf8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, platform::clientCharsetOf(c.type, c.lcAll, c.lcCtype, c.lang))
        << c.type << " " << c.lcAll << " " << c.lcCtype << " " << c.lang;
}
