// The serial port driver over a fake device: rings, UART values, open and
// close results, and the port reached through the terminal's line.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/hayes_modem.h"
#include "platform/serial_port.h"
#include "terminal/line.h"

namespace {

using platform::PortBackend;

struct FakeDevice {
  std::deque<uint8_t> incoming;   // what the far side has sent
  std::string sent;               // what the device took
  size_t capacity = SIZE_MAX;     // bytes it will still take
  int waits = 0;
  int fullServices = 0;           // looks for news from the device
  bool dtr = false, dcd = false, ri = false, startOk = true;
  uint32_t rate = 0;
  uint8_t lcr = 0;
  int made = 0;
};

class FakeBackend : public PortBackend {
 public:
  explicit FakeBackend(FakeDevice& d) : d_(d) {}
  bool start() override { return d_.startOk; }
  size_t receive(uint8_t* buf, size_t n) override {
    size_t k = 0;
    while (k < n && !d_.incoming.empty()) {
      buf[k++] = d_.incoming.front();
      d_.incoming.pop_front();
    }
    return k;
  }
  size_t transmit(const uint8_t* buf, size_t n) override {
    size_t k = n < d_.capacity ? n : d_.capacity;
    d_.sent.append(reinterpret_cast<const char*>(buf), k);
    d_.capacity -= k;
    return k;
  }
  void waitWritable(int) override {
    // The far side takes one byte each time the driver waits for it.
    ++d_.waits;
    if (d_.capacity == 0) d_.capacity = 1;
  }
  void service(bool full) override { d_.fullServices += full ? 1 : 0; }
  void setRate(uint32_t r) override { d_.rate = r; }
  void setFormat(uint8_t l) override { d_.lcr = l; }
  void setDtr(bool high) override { d_.dtr = high; }
  bool dcd() override { return d_.dcd; }
  bool ri() override { return d_.ri; }
  int pollFd() override { return -1; }

 private:
  FakeDevice& d_;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resetSerialState();
    platform::setBackendFactory([this](int port) -> std::unique_ptr<PortBackend> {
      if (port != 2) return nullptr;
      ++dev.made;
      return std::make_unique<FakeBackend>(dev);
    });
  }
  void TearDown() override {
    platform::resetSerialState();
    platform::setBackendFactory(nullptr);
  }
  FakeDevice dev;
};

TEST(ByteRingTest, WrapsAndDropsWhenFull) {
  platform::ByteRing<4> r;
  for (uint8_t c : {1, 2, 3}) EXPECT_TRUE(r.put(c));
  EXPECT_EQ(1, r.take());
  EXPECT_TRUE(r.put(4));
  EXPECT_TRUE(r.put(5));   // wraps to index 0
  EXPECT_TRUE(r.full());
  EXPECT_FALSE(r.put(6));
  EXPECT_EQ(3u, r.runLength());   // 2, 3, 4 before the wrap
  for (uint8_t want : {2, 3, 4, 5}) EXPECT_EQ(want, r.take());
  EXPECT_TRUE(r.empty());
}

TEST(SerialRulesTest, DivisorAndLineControl) {
  struct { uint32_t rate; uint16_t divisor; } cases[] = {
      {2400, 48}, {300, 384}, {9600, 12}, {115200, 1}, {0, 57600}, {1, 57600}, {2, 57600},
      {230400, 1},   // the division would give 0
  };
  for (const auto& c : cases) EXPECT_EQ(c.divisor, platform::baudDivisor(c.rate)) << c.rate;
  EXPECT_EQ(0x03, platform::lineControl(0, 1));
  EXPECT_EQ(0x1A, platform::lineControl(1, 1));
  EXPECT_EQ(0x0A, platform::lineControl(2, 1));
  EXPECT_EQ(0x2A, platform::lineControl(3, 1));
  EXPECT_EQ(0x3E, platform::lineControl(4, 2));
  EXPECT_EQ(0x07, platform::lineControl(0, 2));
}

TEST_F(SerialPortTest, OpenResults) {
  EXPECT_EQ(1, platform::openPort(0));
  EXPECT_EQ(1, platform::openPort(5));
  EXPECT_FALSE(platform::serialState().portOpen);
  EXPECT_EQ(2, platform::openPort(1));   // nothing stands behind COM1
  dev.startOk = false;
  EXPECT_EQ(2, platform::openPort(2));
  dev.startOk = true;
  EXPECT_EQ(0, platform::openPort(2));
  EXPECT_EQ(3, platform::openPort(2));
  EXPECT_EQ(3, platform::openPort(1));
  EXPECT_EQ(0x0A, platform::serialState().mcr);   // RTS and OUT2; DTR stays low
  EXPECT_EQ(0x03, dev.lcr);
}

TEST_F(SerialPortTest, BackendOutlivesClose) {
  ASSERT_EQ(0, platform::openPort(2));
  platform::dtrHigh();
  platform::closePort();
  ASSERT_EQ(0, platform::openPort(2));
  EXPECT_EQ(1, dev.made);
  EXPECT_EQ(0x0B, platform::serialState().mcr);   // DTR kept its state
  EXPECT_TRUE(dev.dtr);
}

TEST_F(SerialPortTest, ClosedPortDoesNothing) {
  ASSERT_EQ(0, platform::openPort(2));
  dev.dcd = dev.ri = true;
  dev.incoming = {'x'};
  platform::closePort();
  EXPECT_FALSE(platform::carrierDetect());
  EXPECT_FALSE(platform::ringIndicator());
  EXPECT_EQ(0, platform::portGetByte());
  EXPECT_TRUE(platform::rxEmpty());
  EXPECT_TRUE(platform::txEmpty());
  EXPECT_TRUE(platform::txHasRoom());
  EXPECT_EQ(-1, platform::pollFd());
  platform::portPutByte('a');
  platform::dtrHigh();
  EXPECT_TRUE(dev.sent.empty());
  EXPECT_FALSE(dev.dtr);
  // The line of the terminal is inert again.
  EXPECT_FALSE(terminal::carrierDetect());
  EXPECT_EQ(-1, terminal::portGetByte());
}

TEST_F(SerialPortTest, ReceiveRingHoldsWhatTheDeviceHoldsBack) {
  ASSERT_EQ(0, platform::openPort(2));
  for (int i = 0; i < 300; ++i) dev.incoming.push_back(uint8_t(i));
  EXPECT_FALSE(platform::rxEmpty());
  EXPECT_EQ(platform::kRxRingSize, platform::serialState().rx.count);
  EXPECT_EQ(300u - 256u, dev.incoming.size());   // left with the device, not lost
  std::string got;
  while (!platform::rxEmpty()) got += char(platform::portGetByte());
  ASSERT_EQ(300u, got.size());
  for (int i = 0; i < 300; ++i) ASSERT_EQ(uint8_t(i), uint8_t(got[size_t(i)])) << i;
  EXPECT_EQ(0, platform::portGetByte());
}

TEST_F(SerialPortTest, SeventeenthByteWaitsForTheDevice) {
  ASSERT_EQ(0, platform::openPort(2));
  dev.capacity = 0;
  for (int i = 0; i < 16; ++i) platform::portPutByte(uint8_t('a' + i));
  EXPECT_EQ(0, dev.waits);
  EXPECT_FALSE(platform::txHasRoom());
  EXPECT_FALSE(platform::txEmpty());
  platform::portPutByte('q');   // the 17th: only after a byte left
  EXPECT_EQ(1, dev.waits);
  EXPECT_EQ("a", dev.sent);
  dev.capacity = SIZE_MAX;
  EXPECT_TRUE(platform::txEmpty());
  EXPECT_EQ("abcdefghijklmnopq", dev.sent);
}

// A writer held up by a caller who takes nothing still has the device
// looked after (the built-in modem turns a second caller away meanwhile).
TEST_F(SerialPortTest, AWriterWaitingForTheDeviceStillServicesIt) {
  ASSERT_EQ(0, platform::openPort(2));
  dev.capacity = 0;
  for (int i = 0; i < 16; ++i) platform::portPutByte(uint8_t('a' + i));
  const int before = dev.fullServices;
  platform::portPutByte('q');
  EXPECT_EQ(1, dev.waits);
  EXPECT_GT(dev.fullServices, before);
}

// The pump that the board's sleeps run through the terminal's line.
TEST_F(SerialPortTest, TheLinesServiceIsThePortsPump) {
  ASSERT_EQ(0, platform::openPort(2));
  dev.incoming = {'h', 'i'};
  const int before = dev.fullServices;
  terminal::lineService();
  EXPECT_EQ(before + 1, dev.fullServices);
  EXPECT_EQ(2, platform::serialState().rx.count);
}

TEST_F(SerialPortTest, BulkPutGoesStraightToAnIdleDeviceAndLeavesTheRestToTheRing) {
  ASSERT_EQ(0, platform::openPort(2));
  const uint8_t text[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const size_t n = sizeof text - 1;
  // An idle ring: the device gets everything in one call.
  EXPECT_EQ(n, platform::portPutBytes(text, n));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), n), dev.sent);

  // A device that takes only part: the count says where the rest starts.
  dev.sent.clear();
  dev.capacity = 5;
  EXPECT_EQ(5u, platform::portPutBytes(text, n));
  EXPECT_EQ("01234", dev.sent);

  // Bytes still queued in the ring go first: nothing is taken past them.
  platform::portPutByte('!');
  EXPECT_FALSE(platform::txEmpty());
  EXPECT_EQ(0u, platform::portPutBytes(text, n));
  EXPECT_EQ("01234", dev.sent);
  dev.capacity = SIZE_MAX;
  EXPECT_EQ(n, platform::portPutBytes(text, n));
  EXPECT_EQ("01234!" + std::string(reinterpret_cast<const char*>(text), n), dev.sent);
  EXPECT_EQ(0u, platform::serialState().ier & 0x02);

  // A closed port swallows the bytes, as portPutByte does.
  platform::closePort();
  EXPECT_EQ(n, platform::portPutBytes(text, n));
}

TEST_F(SerialPortTest, RegistersAndLinesReachTheDevice) {
  platform::setPortBaud(1200);   // before the open: the chip keeps it
  ASSERT_EQ(0, platform::openPort(2));
  EXPECT_EQ(1200u, dev.rate);
  platform::setPortBaud(0);
  EXPECT_EQ(57600, platform::serialState().divisor);
  EXPECT_EQ(2u, dev.rate);
  platform::setPortFormat(1, 2);
  EXPECT_EQ(0x1E, dev.lcr);
  platform::dtrHigh();
  EXPECT_TRUE(dev.dtr);
  EXPECT_EQ(0x0B, platform::serialState().mcr);
  platform::dtrLow();
  EXPECT_FALSE(dev.dtr);
  EXPECT_EQ(0x0A, platform::serialState().mcr);
  dev.dcd = true;
  EXPECT_TRUE(platform::carrierDetect());
  EXPECT_FALSE(platform::ringIndicator());
  dev.ri = true;
  EXPECT_TRUE(platform::ringIndicator());
}

// Only the built-in modem's input waits for a clock tick; a tty (and this
// fake) may bring a key at any look, so the output looks after every word.
TEST_F(SerialPortTest, OnlyTheBuiltInModemSaysItsInputChangesAtTicks) {
  ASSERT_EQ(0, platform::openPort(2));
  EXPECT_FALSE(terminal::linePumpedInput());
  platform::closePort();
  EXPECT_TRUE(platform::inputAtTicks());   // closed: nothing ever arrives
  platform::PortSetting p;
  p.kind = platform::PortSetting::TCP;
  p.listeners.push_back({platform::Listener::TELNET, "127.0.0.1", 0});
  platform::HayesModem modem(p, {});
  EXPECT_TRUE(static_cast<PortBackend&>(modem).inputAtTicks());
}

TEST_F(SerialPortTest, TerminalLineGoesThroughThePort) {
  ASSERT_EQ(0, platform::openPort(2));
  dev.incoming = {'h', 'i'};
  dev.dcd = true;
  EXPECT_TRUE(terminal::carrierDetect());
  EXPECT_EQ('h', terminal::portGetByte());
  EXPECT_EQ('i', terminal::portGetByte());
  EXPECT_EQ(-1, terminal::portGetByte());
  terminal::portPutByte('x');
  platform::portPutString("yz");
  EXPECT_TRUE(terminal::txEmpty());
  EXPECT_EQ("xyz", dev.sent);
  terminal::dtrHigh();
  EXPECT_TRUE(dev.dtr);
}

}  // namespace
