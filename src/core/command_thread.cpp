/*
 * Runs posted jobs one by one on a single thread. mutex_ guards the queue and both flags, and cv_
 * wakes the loop for a new job or for a stop.
 */
#include "core/command_thread.hpp"

namespace qm {

CommandThread::~CommandThread() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void CommandThread::start() {
  thread_ = std::thread([this] { loop(); });
}

void CommandThread::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  cv_.notify_one();
}

bool CommandThread::busy() {
  std::lock_guard lock(mutex_);
  return running_ || !jobs_.empty();
}

bool CommandThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    cv_.notify_one();
    if (running_) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void CommandThread::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Once stopping, no queued job runs, including one posted after stop.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the pop, so busy never sees a job that is neither queued nor
      // running.
      running_ = true;
    }
    job();
    std::lock_guard lock(mutex_);
    running_ = false;
  }
}

}  // namespace qm
