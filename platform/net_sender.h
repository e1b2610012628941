// Sends big batches of the built-in modem's output on a thread of its own.
// Copying a long text into the kernel costs as much as making it; with the
// send on a second thread the board makes the next batch meanwhile, as a
// real modem sends while the PC goes on. Only the send itself runs there:
// the modem hands a whole batch over, looks whether it has gone, and takes
// back what was not sent. Everything else of the modem stays on the
// board's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class NetSender {
 public:
  NetSender();
  ~NetSender();
  NetSender(const NetSender&) = delete;
  NetSender& operator=(const NetSender&) = delete;

  // False when the thread or its descriptors could not be had; the modem
  // then sends everything itself.
  bool ready() const { return doneFd_ >= 0 && wakeFd_ >= 0 && thread_.joinable(); }
  // Readable once a batch has ended, until clearDone.
  int doneFd() const { return doneFd_; }
  void clearDone();

  bool busy() const { return busy_.load(std::memory_order_acquire); }
  // Starts sending batch on fd; only when not busy. batch gets back the
  // buffer of the batch before, empty, to be filled again.
  void start(int fd, std::string& batch);
  // Waits up to ms for the batch to end.
  void wait(int ms);
  // Ends the batch at once (the send in progress returns, the thread lets
  // go of it) and returns the part not sent. After a batch that ended by
  // itself that is empty, or what a failed connection did not take.
  std::string stop();
  // Bytes sent in all batches so far: the modem's watch for a caller who
  // takes nothing.
  uint64_t sentTotal() const { return sentTotal_.load(std::memory_order_relaxed); }

 private:
  void loop();
  void sendBatch();

  int doneFd_ = -1, wakeFd_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false, job_ = false;
  std::atomic<bool> busy_{false}, cancel_{false};
  std::atomic<uint64_t> sentTotal_{0};
  int fd_ = -1;
  std::string batch_;
  size_t sent_ = 0;
  std::thread thread_;
};

}  // namespace platform
