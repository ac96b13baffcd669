#pragma once
// One worker thread that runs posted jobs one at a time, in arrival order:
// the program's commands, so two of them never touch a project at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qm {

class CommandThread {
 public:
  CommandThread() = default;
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;
  // Stops, waiting for a job still running.
  ~CommandThread();

  void start();
  void post(std::function<void()> job);
  // A job is running or waiting.
  bool busy();
  // Drops the waiting jobs and stops after the current one, without
  // waiting for it: false when a job is still running (the caller decides
  // whether to wait, by destroying the object, or to end the process).
  bool stop();

 private:
  void loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  bool stopping_ = false;
};

}  // namespace qm
