#include "workbook/AtomicFile.h"

#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace workbook {

struct Commit {
    int fd = -1;
    int folder = -1; // the temporary's folder, where the rename happens even if the folder moves meanwhile
    std::string temporaryName;
    std::string targetName;
    std::string target;
    std::uint64_t sequence = 0;
    bool done = false; // the rest is the flusher's until then
    int error = 0;
};

namespace {

constexpr std::string_view kTemporaryPrefix = ".~veltaro-";

std::string folderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomName() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string name(kTemporaryPrefix);
    for (int i = 0; i < 6; ++i)
        name += alphabet[pick(device)];
    return name + ".tmp";
}

// The long-lived helper: a few threads (no more than the processors) flush committed files, and each
// file is renamed once every commit made before it onto the same target is done. A thread per save cost
// more than the save of a small workbook.
class Flusher {
  public:
    static Flusher& instance() {
        static Flusher flusher;
        return flusher;
    }

    std::shared_ptr<Commit> submit(int fd, int folder, std::string temporaryName, std::string target) {
        auto commit = std::make_shared<Commit>();
        commit->fd = fd;
        commit->folder = folder;
        commit->temporaryName = std::move(temporaryName);
        commit->targetName = nameOfPath(target);
        commit->target = std::move(target);
        {
            const std::lock_guard lock(m_mutex);
            commit->sequence = m_submitted++;
            m_queue.push_back(commit);
            m_unfinished.push_back(commit);
            if (m_idle == 0 && m_threads.size() < std::max(2u, std::thread::hardware_concurrency()))
                m_threads.emplace_back([this] { work(); });
        }
        m_changed.notify_all();
        return commit;
    }

    void wait(Commit& commit) {
        std::unique_lock lock(m_mutex);
        while (!commit.done) {
            if (!callerWantsYields()) {
                m_changed.wait(lock);
                continue;
            }
            // Flushing can take long on a busy disk: the caller's events run meanwhile.
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
            lock.unlock();
            yieldToCaller();
            lock.lock();
        }
    }

  private:
    Flusher() = default;
    ~Flusher() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join(); // after the commits still queued
    }

    // Only commits onto one target need an order: the later result must be the one that stays.
    bool earlierOntoSameTarget(const Commit& commit) const {
        for (const auto& other : m_unfinished)
            if (other->sequence < commit.sequence && other->target == commit.target)
                return true;
        return false;
    }

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty())
                return;
            const std::shared_ptr<Commit> commit = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            int error = ::fsync(commit->fd) == 0 ? 0 : errno;
            if (::close(commit->fd) != 0 && error == 0)
                error = errno;
            lock.lock();
            m_changed.wait(lock, [&] { return !earlierOntoSameTarget(*commit); });
            lock.unlock();
            if (error == 0 && ::renameat(commit->folder, commit->temporaryName.c_str(), commit->folder,
                                         commit->targetName.c_str()) != 0)
                error = errno;
            // The folder is not flushed: after a crash the rename may be lost, but the target is then the
            // old file and never a part-written one, and flushing the folder too nearly doubled the cost.
            if (error != 0)
                ::unlinkat(commit->folder, commit->temporaryName.c_str(), 0);
            ::close(commit->folder);
            lock.lock();
            commit->error = error;
            commit->done = true;
            std::erase(m_unfinished, commit);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Commit>> m_queue;
    std::vector<std::thread> m_threads;
    unsigned m_idle = 0;
    bool m_stop = false;
    std::uint64_t m_submitted = 0;
    std::vector<std::shared_ptr<Commit>> m_unfinished; // in the order they were made
};

} // namespace

void PendingCommit::wait() {
    if (!m_commit)
        return;
    Flusher::instance().wait(*m_commit);
    const int error = m_commit->error;
    m_commit.reset();
    if (error != 0)
        throwSystemError(error);
}

void throwSystemError(int error) {
    throw Error(std::strerror(error));
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)) {
    const std::string folder = folderOfPath(m_target);
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        throwSystemError(errno);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporaryName = randomName();
        m_temporary = folder + "/" + m_temporaryName;
        // O_EXCL: never write through a name someone else created; mode 0666 lets the umask decide.
        m_fd = ::openat(m_folder, m_temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Held until the file is closed, so a later run can tell it from one a crash left behind.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno; // the last attempt's: EEXIST when every name was taken
    ::close(m_folder);
    throwSystemError(error);
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_committed)
        return; // the flusher has the folder now
    ::unlinkat(m_folder, m_temporaryName.c_str(), 0);
    ::close(m_folder);
}

bool AtomicFile::writeAt(std::uint64_t offset, const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void AtomicFile::commit() {
    commitLater().wait();
}

PendingCommit AtomicFile::commitLater() {
    const int fd = m_fd;
    m_fd = -1;
    m_committed = true; // the flusher removes the temporary file when the commit fails
    return PendingCommit(Flusher::instance().submit(fd, m_folder, m_temporaryName, m_target));
}

bool isAbandonedTemporary(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!name.starts_with(kTemporaryPrefix))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const std::time_t idle = std::time(nullptr) - info.st_mtime;
    // The grace covers the moment between a writer creating the file and taking its lock.
    bool abandoned = false;
    if (regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        abandoned = idle >= 5;
    else if (regular && errno != EWOULDBLOCK)
        abandoned = idle >= 3600;
    ::close(fd);
    return abandoned;
}

void writeFileAtomically(const std::string& target, std::string_view bytes) {
    writeFileAtomicallyLater(target, bytes).wait();
}

PendingCommit writeFileAtomicallyLater(const std::string& target, std::string_view bytes) {
    AtomicFile file(target);
    if (!file.writeAt(0, bytes.data(), bytes.size()))
        throwSystemError(errno);
    return file.commitLater();
}

} // namespace workbook
