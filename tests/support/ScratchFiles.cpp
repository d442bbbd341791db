/*
 * TempDir makes a uniquely named folder under the system temporary folder. On destruction it
 * reopens every folder below it for its owner, then removes the whole tree and ignores any errors.
 * The free functions read and write whole files in binary, throwing std::runtime_error on failure.
 * runCommand collects a shell command's standard output through popen.
 */
#include "ScratchFiles.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::random_device device;
    // The name joins two random_device draws, so parallel test processes do not share a folder.
    m_path = std::filesystem::temp_directory_path() /
             ("veltaro-test-" + std::to_string(device()) + std::to_string(device()));
    std::filesystem::create_directories(m_path);
}

namespace {

// Tests lock folders against writing or reading; removal needs them open again, at every level.
void unlockTree(const std::filesystem::path& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link to a folder elsewhere is neither chmod'ed
    // nor descended into.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored)))
        return;
    // Owner permissions are added before listing, because a folder without read and search
    // permission cannot be iterated.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    // The loop stops at the first iteration error instead of throwing, because this runs from a
    // destructor.
    for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end;
         it.increment(ignored))
        unlockTree(it->path());
}

} // namespace

TempDir::~TempDir() {
    unlockTree(m_path);
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This also catches a file that failed to open, since the stream is already in a failed state
    // before the write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::pair<int, std::string> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, {}};
    char buffer[4096];
    // fread returns 0 at end of output or on error, and that ends the loop.
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    // The status is pclose's wait status, and it is -1 when popen could not start the command.
    return {pclose(pipe), output};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace testing_support
