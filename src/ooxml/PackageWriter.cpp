/*
 * Writes the edited package through libzip. The original archive is opened from its in-memory
 * bytes through ArchiveStream, a writable zip source whose write side goes to an AtomicFile for
 * the target. Each PartOutput becomes a LazyPart source that replaces or adds an entry; its text
 * is produced only when libzip opens it and is dropped when libzip closes it. zip_close drives all
 * the writing and the commit. On failure, the first exception raised while producing a part is
 * rethrown first, then one from committing, then the first errno, then libzip's message.
 */
#include "ooxml/PackageWriter.h"

#include "ooxml/AtomicFile.h"
#include "ooxml/Workbook.h"
#include "ooxml/ZipHandles.h"
#include "ooxml/ZipPackage.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

namespace ooxml {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

// Reads the original archive from memory and writes the new one to the temporary file, so that libzip
// copies every unchanged entry as it was.
struct ArchiveStream {
    // The whole original file, not owned; it must outlive the archive.
    std::string_view original;
    std::uint64_t readPosition = 0;
    std::string target;
    std::unique_ptr<AtomicFile> file;
    std::uint64_t writePosition = 0;
    std::uint64_t writeSize = 0;
    zip_error_t error;
    // fail records only the first errno, so later failures do not hide the first one. libzip reads
    // the zip error back through ZIP_SOURCE_ERROR.
    int systemError = 0;        // errno of the first failed file operation
    std::exception_ptr failure; // an Error raised while committing

    ArchiveStream() { zip_error_init(&error); }
    ~ArchiveStream() { zip_error_fini(&error); }

    zip_int64_t fail(int zipError, int system) {
        if (systemError == 0)
            systemError = system;
        zip_error_set(&error, zipError, system);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            readPosition = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // At most the remaining bytes are copied; at the end this returns 0, which libzip
            // takes as the end of data.
            const std::uint64_t count = std::min<std::uint64_t>(length, original.size() - readPosition);
            std::memcpy(data, original.data() + readPosition, count);
            readPosition += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // ZIP_SOURCE_GET_ARGS returns null and sets the error when the buffer is too small for
            // a zip_stat_t.
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->size = original.size();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            // The seek request's base and offset are resolved against the current position and the
            // size; a result out of range makes this return -1.
            const zip_int64_t position =
                zip_source_seek_compute_offset(readPosition, original.size(), data, length, &error);
            if (position < 0)
                return -1;
            readPosition = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(readPosition);
        case ZIP_SOURCE_BEGIN_WRITE:
            try {
                // Creating the AtomicFile may throw Error. It is turned into a temporary-file open
                // failure carrying errno, because exceptions cannot cross libzip's C callback.
                file = std::make_unique<AtomicFile>(target);
            } catch (const Error&) {
                return fail(ZIP_ER_TMPOPEN, errno);
            }
            writePosition = writeSize = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            // writeSize tracks the furthest byte written so that a seek relative to the end of the
            // output has a size to resolve against.
            if (!file->writeAt(writePosition, data, length))
                return fail(ZIP_ER_WRITE, errno);
            writePosition += length;
            writeSize = std::max(writeSize, writePosition);
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t position =
                zip_source_seek_compute_offset(writePosition, writeSize, data, length, &error);
            if (position < 0)
                return -1;
            writePosition = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(writePosition);
        case ZIP_SOURCE_COMMIT_WRITE:
            try {
                // A commit Error is kept in failure so that writePackage can rethrow it after
                // zip_close fails. The file is released on both paths, and errno 0 leaves
                // systemError untouched.
                file->commit();
            } catch (const Error&) {
                failure = std::current_exception();
                file.reset();
                return fail(ZIP_ER_WRITE, 0);
            }
            file.reset();
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            // The AtomicFile is released without commit.
            file.reset();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Advertising the writable commands lets libzip write the new archive back through
            // this same source.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // Trampoline for libzip's C interface; the user-data pointer is the ArchiveStream.
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveStream*>(self)->handle(data, length, command);
    }
};

// A changed part, built when libzip comes to write it and freed as soon as it is written, so that only
// one changed part is in memory at a time.
struct LazyPart {
    std::function<std::string()> produce;
    std::time_t time = 0;
    // Points at writePackage's local exception slot, which all parts share; only the first
    // exception is kept there.
    std::exception_ptr* failure = nullptr;
    std::string bytes;
    std::optional<std::uint64_t> size;
    std::uint64_t position = 0;
    bool built = false;
    zip_error_t error;

    LazyPart() { zip_error_init(&error); }
    ~LazyPart() { zip_error_fini(&error); }

    // Runs produce at most once per open. Any exception is caught because it cannot pass through
    // libzip, so it is stored if it is the first and reported as an internal zip error.
    bool build() {
        if (built)
            return true;
        try {
            bytes = produce();
        } catch (...) {
            if (!*failure)
                *failure = std::current_exception();
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
            return false;
        }
        built = true;
        size = bytes.size();
        return true;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            position = 0;
            return build() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            // Copies at most what remains of the built text; 0 at the end signals end of data.
            const std::uint64_t count = std::min<std::uint64_t>(length, bytes.size() - position);
            std::memcpy(data, bytes.data() + position, count);
            position += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            // Swapping with an empty string frees the memory, not just the length. size stays set,
            // so a later stat does not rebuild the part.
            std::string().swap(bytes);
            built = false;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!stat)
                return -1;
            // A known size keeps libzip from writing ZIP64 fields for the entry.
            if (!size && !build())
                return -1;
            zip_stat_init(stat);
            stat->size = *size;
            stat->mtime = time;
            // The data is declared stored and unencrypted, so libzip compresses it according to
            // the method set on the entry.
            stat->comp_method = ZIP_CM_STORE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE:
            // libzip owns the LazyPart once the source exists, so it is deleted here when libzip
            // frees the source and nowhere else.
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<LazyPart*>(self)->handle(data, length, command);
    }
};

} // namespace

void writePackage(const ZipPackage& original, std::vector<PartOutput> parts, const std::string& target) {
    ArchiveStream stream;
    stream.original = original.fileBytes();
    stream.target = target;
    std::exception_ptr failure;

    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr streamSource(zip_source_function_create(&ArchiveStream::callback, &stream, &error));
    ZipArchivePtr archive(streamSource ? zip_open_from_source(streamSource.get(), 0, &error) : nullptr);
    if (!archive) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Error("The workbook cannot be written: " + text);
    }
    // Once zip_open_from_source succeeds, the archive owns the source, so the smart pointer must
    // not free it too.
    streamSource.release();
    zip_error_fini(&error);

    for (PartOutput& part : parts) {
        auto* lazy = new LazyPart;
        lazy->produce = std::move(part.produce);
        lazy->time = part.time;
        lazy->failure = &failure;
        // The LazyPart is owned by libzip only once the source exists, so a failure here deletes
        // it directly.
        zip_source_t* source = zip_source_function(archive.get(), &LazyPart::callback, lazy);
        if (!source) {
            delete lazy;
            throw Error(std::string("The workbook cannot be written: ") + zip_strerror(archive.get()));
        }
        zip_int64_t index = -1;
        // A replaced entry keeps its index; a new entry is added under its name and receives the
        // index libzip returns.
        if (part.replaces) {
            if (zip_file_replace(archive.get(), *part.replaces, source, 0) == 0)
                index = static_cast<zip_int64_t>(*part.replaces);
        } else {
            index = zip_file_add(archive.get(), part.name.c_str(), source, 0);
        }
        if (index < 0) {
            // Freeing the source makes libzip send ZIP_SOURCE_FREE, which deletes the LazyPart.
            zip_source_free(source);
            throw Error(std::string("The workbook cannot be written: ") + zip_strerror(archive.get()));
        }
        // libzip's default is level 9, several times slower than zlib's own default for little gain.
        // (libzip 1.7.3 drops the level when a replaced entry keeps its method, so it applies to new parts.)
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kDeflateLevel);
    }

    // The message is read before rethrowing. A part's own exception explains a failure best, then
    // a commit Error, then the first errno; libzip's text is the fallback.
    if (zip_close(archive.get()) != 0) {
        const std::string text = zip_strerror(archive.get());
        if (failure)
            std::rethrow_exception(failure);
        if (stream.failure)
            std::rethrow_exception(stream.failure);
        if (stream.systemError != 0)
            throwSystemError(stream.systemError);
        throw Error("The workbook cannot be written: " + text);
    }
    // zip_close freed the archive even though it failed, so the pointer is released rather than
    // freed again.
    archive.release(); // zip_close freed it
}

} // namespace ooxml
