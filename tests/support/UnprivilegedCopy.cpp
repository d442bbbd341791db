/*
 * Finds a temporary place where the user nobody can reach a private folder it owns. It copies this
 * program and the given files into that folder, owned by that user. run forks a child that becomes
 * nobody, moves into the folder and executes the copy with TMPDIR and VELTARO_UNPRIVILEGED_COPY
 * pointing there. The child's output can be captured through a pipe. Children do only system calls
 * between fork and exec or exit.
 */
#include "UnprivilegedCopy.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534; // and its group, nogroup
constexpr std::string_view kCopyVariable = "VELTARO_UNPRIVILEGED_COPY";

// A child process that has become the user and then does `then`: system calls only, as this process may
// have threads. Returns the child's id, or -1.
pid_t startAsNobody(const std::function<void()>& then) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups are dropped before setuid, because once the user id is nobody the process can no
        // longer change them. Any failure, or then returning, ends the child with 127.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            then();
        ::_exit(127);
    }
    return child;
}

int waitFor(pid_t child) {
    int status = -1;
    // waitpid is retried when a signal interrupts it. A child of -1 or another waitpid error
    // leaves the status at -1.
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool canEnter(const std::string& folder) {
    // access runs as nobody, so it also requires search permission on every parent folder, for
    // example under a home folder closed to others.
    const int status = waitFor(startAsNobody([&] { ::_exit(::access(folder.c_str(), X_OK) == 0 ? 0 : 1); }));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void copyForNobody(const fs::path& file, const fs::path& folder) {
    const fs::path copy = folder / file.filename();
    fs::copy_file(file, copy);
    // copy_file throws when a file of that name is already in the folder, so two files with one
    // file name cannot both be copied.
    if (::chown(copy.c_str(), kNobody, kNobody) != 0)
        throw fs::filesystem_error("chown", copy, std::error_code(errno, std::generic_category()));
}

} // namespace

UnprivilegedCopy::UnprivilegedCopy(const std::vector<std::string>& files) {
    std::vector<fs::path> places = {"/tmp", "/var/tmp"};
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    // The system temporary folder is tried first unless it is /tmp itself.
    if (!error && temporary != places[0])
        places.insert(places.begin(), temporary);
    for (const fs::path& place : places) {
        std::string folder = (place / "veltaro-nobody-XXXXXX").string();
        if (!::mkdtemp(folder.data())) // mode 700
            continue;
        // When chown or the check fails, the folder is removed and the next place is tried.
        if (::chown(folder.c_str(), kNobody, kNobody) == 0 && canEnter(folder)) {
            m_folder = folder;
            break;
        }
        fs::remove(folder, error);
    }
    if (m_folder.empty()) {
        m_reason = "the user nobody can reach none of the folders made for it in:";
        for (const fs::path& place : places)
            m_reason += " " + place.string();
        return;
    }
    const fs::path program = fs::canonical("/proc/self/exe");
    m_program = (fs::path(m_folder) / program.filename()).string();
    try {
        copyForNobody(program, m_folder);
        for (const std::string& file : files)
            copyForNobody(file, m_folder);
    } catch (...) {
        fs::remove_all(m_folder, error);
        throw;
    }
}

UnprivilegedCopy::~UnprivilegedCopy() {
    std::error_code ignored;
    if (ready())
        fs::remove_all(m_folder, ignored);
}

int UnprivilegedCopy::run(const std::vector<std::string>& arguments, std::string* output) const {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = {m_program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These two come first, and inherited entries with the same names are dropped, so the child
    // sees exactly one of each.
    std::vector<std::string> variables = {"TMPDIR=" + m_folder, std::string(kCopyVariable) + "=" + m_folder};
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("TMPDIR=") && !text.starts_with(std::string(kCopyVariable) + "="))
            variables.emplace_back(text);
    }
    // The pointers point into words and variables, which stay alive in this frame until after the
    // fork.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    const std::vector<char*> argv = pointers(words);
    const std::vector<char*> envp = pointers(variables);
    int fds[2] = {-1, -1};
    // O_CLOEXEC closes the original pipe ends at exec. The dup2 copies on stdout and stderr do not
    // carry that flag and stay open.
    if (output && ::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = startAsNobody([&] {
        // A failed dup2 returns from the lambda, so the child exits with 127.
        if (output && (::dup2(fds[1], STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0))
            return;
        if (::chdir(m_folder.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
    });
    if (output) {
        ::close(fds[1]);
        char buffer[4096];
        // read returning 0 ends the loop, EINTR retries, and any other error stops reading.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                output->append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        ::close(fds[0]);
    }
    return waitFor(child);
}

std::string reachablePath(const std::string& file) {
    const char* folder = std::getenv(std::string(kCopyVariable).c_str());
    // Only the file name is kept, matching how copyForNobody placed the copy.
    return folder ? (fs::path(folder) / fs::path(file).filename()).string() : file;
}
