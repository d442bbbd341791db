#include "app/FileWriteProbe.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

// The errno of writing the bytes to the descriptor and flushing them to the disk, or 0.
int writeAndFlush(int descriptor, const std::vector<char>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        written += static_cast<std::size_t>(count);
    }
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

} // namespace

std::string fileWriteFailure(const std::string& path, std::size_t size) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code folderError;
    std::filesystem::create_directories(folder, folderError);
    if (folderError)
        return folderError.message();

    // Non-blocking, so that a pipe in the file's place cannot hold the window.
    const int existing = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (existing >= 0)
        ::close(existing);
    else if (errno != ENOENT)
        return std::strerror(errno);

    std::string probe = (folder / ".veltaro-write-probe-XXXXXX").string();
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return std::strerror(errno);
    int error = writeAndFlush(descriptor, std::vector<char>(size, ' '));
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    ::unlink(probe.c_str());
    return error == 0 ? std::string() : std::strerror(error);
}

} // namespace app
