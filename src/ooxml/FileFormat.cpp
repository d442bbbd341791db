/*
 * Reads a candidate workbook whole and refuses files that are not OOXML spreadsheets, each with an
 * Error that says what the file is instead. refuseNonZipFile judges the raw bytes,
 * refuseOtherZipFormats the opened package, and refuseNonWorkbookContentType the main part's
 * content type.
 */
#include "ooxml/FileFormat.h"

#include "ooxml/AtomicFile.h"
#include "ooxml/CompoundFile.h"
#include "ooxml/Namespaces.h"
#include "ooxml/Workbook.h"
#include "ooxml/ZipPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace ooxml {
namespace {

struct FileDescriptor {
    int fd;
    // Closes the descriptor on every exit from readWholeFile, including the throws that follow a
    // successful open.
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return foldCase(a) == foldCase(b);
}

const char* const kNotAWorkbook = "Unsupported file format: the file is not an Excel workbook";

} // namespace

std::shared_ptr<const std::string> readWholeFile(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        throwSystemError(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throwSystemError(errno);
    // A directory can be opened read-only but not read as a file, so it is refused with EISDIR.
    if (S_ISDIR(info.st_mode))
        throwSystemError(EISDIR);
    auto bytes = std::make_shared<std::string>();
    // Only a regular file's size is a dependable length; other kinds of file are read without a
    // reserve.
    if (S_ISREG(info.st_mode))
        bytes->reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            throwSystemError(errno);
        }
        // The loop reads until end of file rather than until st_size bytes, so the result is
        // whatever the file holds at the time of reading.
        if (got == 0)
            break;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void refuseNonZipFile(std::string_view bytes) {
    if (bytes.empty())
        throw Error("The file is empty");
    // A compound document is checked before the zip signatures, so encrypted packages and .xls
    // files get their own messages.
    if (hasCompoundFileSignature(bytes)) {
        const auto names = compoundFileEntryNames(bytes);
        if (!names)
            throw Error(
                "Unsupported file format: the file is a damaged compound document, not an Excel workbook");
        auto has = [&](std::string_view wanted) {
            return std::any_of(names->begin(), names->end(),
                               [&](const std::string& name) { return sameIgnoringCase(name, wanted); });
        };
        // Encryption is tested before the workbook streams, so its message wins when both are
        // present.
        if (has("EncryptedPackage") || has("EncryptionInfo"))
            throw Error("The workbook is password-protected (encrypted); remove the password in Excel first");
        if (has("Workbook") || has("Book"))
            throw Error("Unsupported workbook format: the file is a legacy binary Excel workbook (.xls)");
        throw Error(kNotAWorkbook);
    }
    // A local file header, or the end record of an empty archive.
    if (!bytes.starts_with(std::string_view("PK\x03\x04", 4)) &&
        !bytes.starts_with(std::string_view("PK\x05\x06", 4)))
        throw Error(kNotAWorkbook);
}

void refuseOtherZipFormats(const ZipPackage& package) {
    const auto mimetype = package.find("mimetype");
    // Only a package that has a mimetype entry and no [Content_Types].xml is examined; any other
    // package is left to the workbook checks.
    if (!mimetype || package.find("[Content_Types].xml"))
        return;
    const std::string type = package.read(*mimetype);
    if (type.starts_with("application/vnd.oasis.opendocument.spreadsheet"))
        throw Error("Unsupported workbook format: the file is an OpenDocument spreadsheet (.ods)");
    if (type.starts_with("application/vnd.oasis.opendocument"))
        throw Error("Unsupported file format: the file is an OpenDocument file, not an Excel workbook");
}

void refuseNonWorkbookContentType(std::string_view contentType) {
    static constexpr std::array<std::string_view, 5> workbookTypes = {
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
        "application/vnd.ms-excel.template.macroEnabled.main+xml",
        "application/vnd.ms-excel.addin.macroEnabled.main+xml"};
    // Checked by prefix before the list, so a .xlsb file gets its own message instead of the
    // general one.
    if (contentType.starts_with(contentType::binaryWorkbook))
        throw Error("Unsupported workbook format: the file is a binary Excel workbook (.xlsb)");
    // The match against the list is exact, so any other type, including a listed one with
    // parameters appended, is refused.
    if (std::find(workbookTypes.begin(), workbookTypes.end(), contentType) == workbookTypes.end())
        throw Error(kNotAWorkbook);
}

} // namespace ooxml
