#include "workbook/AtomicFile.h"

#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <random>

namespace workbook {
namespace {

constexpr std::string_view kTemporaryPrefix = ".~veltaro-";

std::string folderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// 0 or errno. Flushing can take long on a busy disk: a caller that keeps a window responsive waits on
// a helper thread, letting its events run.
int flushToDisk(int fd) {
    auto flush = [fd] { return ::fsync(fd) == 0 ? 0 : errno; };
    if (!callerWantsYields())
        return flush();
    auto result = std::async(std::launch::async, flush);
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        yieldToCaller();
    return result.get();
}

} // namespace

void throwSystemError(int error) {
    throw Error(std::strerror(error));
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)) {
    const std::string folder = folderOfPath(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = folder + "/" + randomName();
        // O_EXCL: never write through a name someone else created; mode 0666 lets the umask decide.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Held until the file is closed, so a later run can tell it from one a crash left behind.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return;
        }
        if (errno != EEXIST)
            throwSystemError(errno);
    }
    throwSystemError(EEXIST);
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_temporary.c_str());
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
    if (const int error = flushToDisk(m_fd))
        throwSystemError(error);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throwSystemError(errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throwSystemError(errno);
    // The folder is not flushed: after a crash the rename may be lost, but the target is then the old
    // file and never a part-written one, and flushing the folder too nearly doubled the cost of a save.
    m_committed = true;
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
    AtomicFile file(target);
    if (!file.writeAt(0, bytes.data(), bytes.size()))
        throwSystemError(errno);
    file.commit();
}

} // namespace workbook
