#include "platform/net_sender.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace platform {

namespace {

void signalFd(int fd) {
  uint64_t one = 1;
  ssize_t r = ::write(fd, &one, sizeof one);
  (void)r;
}

void drainFd(int fd) {
  uint64_t n;
  ssize_t r = ::read(fd, &n, sizeof n);
  (void)r;
}

}  // namespace

NetSender::NetSender() {
  doneFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (doneFd_ < 0 || wakeFd_ < 0) return;
  // The board's signals (hang-up, termination, children) are for its own
  // thread, whose waits they end.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

NetSender::~NetSender() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
      cancel_ = true;
    }
    signalFd(wakeFd_);
    cv_.notify_all();
    thread_.join();
  }
  if (doneFd_ >= 0) ::close(doneFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void NetSender::clearDone() { drainFd(doneFd_); }

void NetSender::start(int fd, std::string& batch) {
  {
    std::lock_guard<std::mutex> lock(m_);
    fd_ = fd;
    batch_.clear();
    batch_.swap(batch);
    sent_ = 0;
    cancel_ = false;
    job_ = true;
    busy_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void NetSender::wait(int ms) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !job_; });
}

std::string NetSender::stop() {
  std::unique_lock<std::mutex> lock(m_);
  if (job_) {
    cancel_ = true;
    signalFd(wakeFd_);
    cv_.wait(lock, [this] { return !job_; });
    drainFd(wakeFd_);
  }
  cancel_ = false;
  std::string rest = batch_.substr(sent_);
  batch_.clear();
  sent_ = 0;
  return rest;
}

void NetSender::loop() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return quit_ || job_; });
    if (quit_) return;
    // The batch is this thread's until the job ends; the modem touches it
    // only after that, under the lock.
    lock.unlock();
    sendBatch();
    // The signal first: a modem that wakes to it before the batch is
    // marked ended looks again, and a signal never belongs to a later batch.
    signalFd(doneFd_);
    lock.lock();
    job_ = false;
    busy_.store(false, std::memory_order_release);
    // The lock is held only for these two: the modem, which may come for
    // the batch the moment busy_ falls, seldom has to wait for it.
    lock.unlock();
    cv_.notify_all();
    lock.lock();
  }
}

void NetSender::sendBatch() {
  while (sent_ < batch_.size() && !cancel_) {
    ssize_t r = ::send(fd_, batch_.data() + sent_, batch_.size() - sent_,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent_ += size_t(r);
      sentTotal_.fetch_add(uint64_t(r), std::memory_order_relaxed);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The caller is slow: wait until he takes more or the modem stops us.
      pollfd p[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
      ::poll(p, 2, -1);
    } else {
      return;   // the connection failed: the modem learns it from its reads
    }
  }
}

}  // namespace platform
