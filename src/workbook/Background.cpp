/*
 * Runs submitted jobs on up to maxThreads helper threads, which are created only on demand and
 * share one mutex and condition variable. submit queues a Job and starts a thread only when none
 * is idle and the limit is not reached; workerLoop pops jobs and runs those still Queued.
 * Job::wait either runs a still-queued job on the caller's thread or waits for Done, polling every
 * 10 ms so it can yield when the caller wants yields. run catches what a job throws and wait
 * rethrows it. A Job keeps a raw pointer to its Background, which must outlive every wait.
 */
#include "workbook/Background.h"

#include "workbook/Yield.h"

#include <algorithm>
#include <chrono>

namespace workbook {

unsigned Background::defaultThreads() {
    return 1;
}

Background::Background(unsigned maxThreads) : m_maxThreads(std::max(1u, maxThreads)) {}

Background::~Background() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::shared_ptr<Background::Job> Background::submit(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->m_owner = this;
    job->m_work = std::move(work);
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
        if (m_idle == 0 && m_threads.size() < m_maxThreads)
            m_threads.emplace_back([this] { workerLoop(); });
    }
    m_changed.notify_all();
    return job;
}

void Background::run(std::unique_lock<std::mutex>& lock, Job& job) {
    job.m_state = Job::Running;
    std::function<void()> work = std::move(job.m_work);
    lock.unlock();
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    work = nullptr; // frees what the job held before others are told it is done
    lock.lock();
    job.m_failure = failure;
    job.m_state = Job::Done;
    m_changed.notify_all();
}

void Background::workerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        --m_idle;
        // Stopping wins over queued work, which the destructor has already cleared.
        if (m_stop)
            return;
        const std::shared_ptr<Job> job = std::move(m_queue.front());
        m_queue.pop_front();
        if (job->m_state == Job::Queued)
            run(lock, *job);
    }
}

void Background::Job::wait() {
    Background& owner = *m_owner;
    std::unique_lock lock(owner.m_mutex);
    if (m_state == Queued && !callerWantsYields()) {
        owner.run(lock, *this); // its queue entry is skipped when a helper comes to it
    } else {
        while (m_state != Done) {
            if (!callerWantsYields()) {
                owner.m_changed.wait(lock);
                continue;
            }
            owner.m_changed.wait_for(lock, std::chrono::milliseconds(10));
            lock.unlock();
            yieldToCaller();
            lock.lock();
        }
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}

} // namespace workbook
