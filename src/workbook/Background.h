#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A few helper threads that take the heavy work of one workbook (scanning a sheet ahead of its visit,
// building and deflating a changed part) off the caller's thread. Threads start only when work comes.
namespace workbook {

class Background {
  public:
    class Job {
      public:
        // Waits until the job is done, letting the caller's events run meanwhile; a job no helper has
        // started yet runs here instead when the caller needs no yields. Rethrows what the job threw.
        void wait();

      private:
        friend class Background;
        enum State { Queued, Running, Done };
        Background* m_owner = nullptr;
        std::function<void()> m_work;
        State m_state = Queued;
        std::exception_ptr m_failure;
    };

    explicit Background(unsigned maxThreads);
    ~Background(); // waits for running jobs; queued ones are dropped
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::shared_ptr<Job> submit(std::function<void()> work);

    // The caller's thread is the other worker: one helper fills the second processor.
    static unsigned defaultThreads();

  private:
    void run(std::unique_lock<std::mutex>& lock, Job& job);
    void workerLoop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<std::thread> m_threads;
    unsigned m_maxThreads;
    unsigned m_idle = 0;
    bool m_stop = false;
};

} // namespace workbook
