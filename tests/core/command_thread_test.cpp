/*
 * Checks qm::CommandThread: after start, posted jobs run one by one in posting order on a single
 * thread that is not the caller's. stop returns false while a job is still running, and jobs still
 * waiting are dropped. random_hex is also checked: it returns lowercase hex of twice the asked
 * length, with no repeat in 100 draws.
 */
#include "core/command_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <vector>

#include "core/random_hex.hpp"

namespace {

TEST(CommandThread, RunsJobsOneAtATimeInArrivalOrderOnOneThread) {
  qm::CommandThread thread;
  thread.start();
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < 50; ++i) {
    // The job captures by reference, so only the worker touches order and threads; the promise set
    // by job 49 is the only sync before the test thread reads them.
    thread.post([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (i == 49) done.set_value();
    });
  }
  done.get_future().wait();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  // The last job signals before it has returned: stop once it has.
  while (thread.busy()) std::this_thread::yield();
  EXPECT_TRUE(thread.stop());
}

TEST(CommandThread, StopDropsWaitingJobsAndReportsARunningOne) {
  std::atomic<bool> second_ran{false};
  {
    qm::CommandThread thread;
    thread.start();
    std::promise<void> started, release;
    auto release_future = release.get_future();
    thread.post([&] {
      started.set_value();
      release_future.wait();
    });
    // Queued behind the blocked first job, so it is still waiting when stop is called and must
    // never run.
    thread.post([&] { second_ran = true; });
    started.get_future().wait();
    EXPECT_TRUE(thread.busy());
    EXPECT_FALSE(thread.stop());  // the first job is still running
    release.set_value();
    // The destructor waits for the running job.
  }
  EXPECT_FALSE(second_ran);
}

TEST(RandomHex, LowerCaseHexOfTheAskedLengthAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string key = qm::random_hex(24);
    // An argument of 24 gives 48 characters, two for each unit asked.
    ASSERT_EQ(key.size(), 48u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
