/*
 * Loads a file's bytes and sorts them by their leading signature into the zip-package engine or
 * the BIFF8 engine, throwing an Error with a sentence for the user for anything else. detectFormat
 * first calls engineFor on the leading bytes; only for a compound file does it then build a
 * CompoundFile, whose constructor already throws for a damaged container, and pass it to
 * refuseUnlessExcel97, which looks at the reachable stream names. readWholeFile opens the path,
 * takes a size hint from fstat and hands the descriptor to readToEnd, which reads in 64 KiB chunks
 * until end of file.
 */
#include "workbook/FileFormat.h"

#include "workbook/AsciiText.h"
#include "workbook/AtomicFile.h"
#include "workbook/CompoundFile.h"
#include "workbook/Prefault.h"
#include "workbook/Workbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace workbook {
namespace {

// Closes the descriptor when the scope ends, also when a throw leaves readWholeFile early; a
// negative fd from a failed open is not closed.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void refuseAsNotAWorkbook() {
    throw Error("Unsupported file format: the file is not an Excel workbook; " +
                std::string(kFormatsConverted));
}

void refuseAsEncrypted() {
    throw Error("The workbook is password-protected (encrypted); remove the password in Excel first");
}

void refuseAsExcel95() {
    throw Error(
        "Unsupported workbook format: the file is an Excel 5.0/95 workbook; Veltaro converts Excel 97 "
        "and later");
}

// expectedSize only presizes the buffer, and the loop reads until read returns 0, so a pipe with a
// hint of 0, or a file whose size changes meanwhile, still comes back whole. EINTR retries the
// read; any other failure throws.
std::string readToEnd(int fd, std::size_t expectedSize) {
    std::string bytes;
    reservePrefaulted(bytes, expectedSize);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno);
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::shared_ptr<const std::string> readWholeFile(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        throwSystemError(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throwSystemError(errno);
    // A directory can be opened read-only, so it is refused here with EISDIR rather than failing
    // later at read time.
    if (S_ISDIR(info.st_mode))
        throwSystemError(EISDIR);
    // Only a regular file's st_size is a usable size hint; pipes and devices get 0.
    return std::make_shared<const std::string>(
        readToEnd(file.fd, S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0));
}

// Names match ASCII case-insensitively at any depth. Encryption is tested first, so an encrypted
// file is reported as encrypted even if it also holds a Workbook stream; a Book stream without a
// Workbook stream marks Excel 5.0/95.
void refuseUnlessExcel97(const CompoundFile& container) {
    const std::vector<std::string> names = container.reachableNames();
    auto has = [&](std::string_view wanted) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return sameIgnoringAsciiCase(name, wanted); });
    };
    if (has("EncryptedPackage") || has("EncryptionInfo"))
        refuseAsEncrypted();
    if (has("Workbook"))
        return;
    if (has("Book"))
        refuseAsExcel95();
    refuseAsNotAWorkbook();
}

// Only the leading signature decides: every compound file is Biff8 here, even one that later turns
// out to hold no workbook.
Format engineFor(std::string_view bytes) {
    if (bytes.empty())
        throw Error("The file is empty");
    if (hasCompoundFileSignature(bytes))
        return Format::Biff8;
    // A local file header, or the end record of an empty archive.
    if (bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
        bytes.starts_with(std::string_view("PK\x05\x06", 4)))
        return Format::ZipPackage;
    refuseAsNotAWorkbook();
}

Format detectFormat(std::string_view bytes) {
    const Format format = engineFor(bytes);
    // A damaged container is refused with what is wrong with it.
    if (format == Format::Biff8)
        refuseUnlessExcel97(CompoundFile(bytes));
    return format;
}

} // namespace workbook
