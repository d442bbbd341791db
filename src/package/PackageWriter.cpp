#include "package/PackageWriter.h"

#include "package/ZipHandles.h"
#include "package/ZipPackage.h"
#include "workbook/AtomicFile.h"
#include "workbook/Workbook.h"
#include "workbook/Yield.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace package {

using workbook::Error;
namespace {

constexpr std::size_t kWriteBuffer = std::size_t(1) << 20; // libzip writes in small pieces

// Reads the original archive from memory and writes the new one to the temporary file, so that libzip
// copies every unchanged entry as it was.
struct ArchiveStream {
    std::string_view original;
    std::uint64_t readPosition = 0;
    std::string target;
    std::unique_ptr<workbook::AtomicFile> file;
    std::uint64_t writePosition = 0;
    std::uint64_t writeSize = 0;
    std::string pending; // bytes written after pendingStart, not yet in the file
    std::uint64_t pendingStart = 0;
    zip_error_t error;
    int systemError = 0; // errno of the first failed file operation
    workbook::PendingCommit commit;

    ArchiveStream() { zip_error_init(&error); }
    ~ArchiveStream() { zip_error_fini(&error); }

    bool flush() {
        if (!pending.empty() && !file->writeAt(pendingStart, pending.data(), pending.size()))
            return false;
        pending.clear();
        pendingStart = writePosition;
        return true;
    }

    // libzip goes back to finish each entry's header: such a write stays in memory when it lands
    // inside the bytes not yet in the file, so that a small package takes one write.
    bool pendingHolds(std::uint64_t position) const {
        return position >= pendingStart && position - pendingStart <= pending.size();
    }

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
            const std::uint64_t count = std::min<std::uint64_t>(length, original.size() - readPosition);
            std::memcpy(data, original.data() + readPosition, count);
            readPosition += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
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
                file = std::make_unique<workbook::AtomicFile>(target);
            } catch (const Error&) {
                return fail(ZIP_ER_TMPOPEN, errno);
            }
            writePosition = writeSize = pendingStart = 0;
            pending.clear();
            // A small package needs about its own size: a whole buffer would cost a fresh mapping per
            // save, and unmapping it stalls the other processors.
            pending.reserve(std::min<std::size_t>(kWriteBuffer, original.size()));
            return 0;
        case ZIP_SOURCE_WRITE: {
            if ((!pendingHolds(writePosition) || writePosition - pendingStart + length > kWriteBuffer) &&
                !flush())
                return fail(ZIP_ER_WRITE, errno);
            const std::size_t at = static_cast<std::size_t>(writePosition - pendingStart);
            pending.replace(at, std::min<std::size_t>(length, pending.size() - at),
                            static_cast<const char*>(data), length);
            writePosition += length;
            writeSize = std::max(writeSize, writePosition);
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t position =
                zip_source_seek_compute_offset(writePosition, writeSize, data, length, &error);
            if (position < 0)
                return -1;
            if (pendingHolds(static_cast<std::uint64_t>(position))) {
                writePosition = static_cast<std::uint64_t>(position);
                return 0;
            }
            if (!flush())
                return fail(ZIP_ER_WRITE, errno);
            writePosition = pendingStart = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(writePosition);
        case ZIP_SOURCE_COMMIT_WRITE:
            if (!flush())
                return fail(ZIP_ER_WRITE, errno);
            commit = file->commitLater();
            file.reset();
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            file.reset();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveStream*>(self)->handle(data, length, command);
    }
};

// Produces the changed parts in the order libzip writes them: the writing thread and one helper each
// take the next part, so that deflating one part overlaps with producing the next, and no more than
// two parts are being built at a time.
class PartProducer {
  public:
    PartProducer(std::vector<std::function<DeflatedPart()>> jobs, bool helpers)
        : m_jobs(std::move(jobs)), m_slots(m_jobs.size()),
          m_writerBuilds(!helpers || !workbook::callerWantsYields()) {
        if (!helpers)
            return;
        // A writer that must let window events run only waits; two helpers then do the building, so that
        // one can build a part while the other waits for a part still being built ahead.
        const std::size_t threads = m_writerBuilds ? 1 : 2;
        for (std::size_t i = 0; i < threads && i + (m_writerBuilds ? 1 : 0) < m_jobs.size(); ++i)
            m_helpers.emplace_back([this] { helperLoop(); });
    }

    ~PartProducer() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& helper : m_helpers)
            helper.join();
    }

    PartProducer(const PartProducer&) = delete;
    PartProducer& operator=(const PartProducer&) = delete;

    // The part at this position, built here or by the helper; rethrows what its job threw.
    DeflatedPart take(std::size_t index) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Slot& slot = m_slots[index];
            if (slot.state == Slot::Ready) {
                m_taken = std::max(m_taken, index + 1);
                slot.state = Slot::Taken;
                m_changed.notify_all();
                if (slot.failure)
                    std::rethrow_exception(slot.failure);
                return std::move(slot.part);
            }
            if (slot.state == Slot::Taken)
                throw Error("The workbook cannot be written: a part was asked for twice");
            // While a helper finishes this one, build the next here.
            if (m_writerBuilds && m_next < m_jobs.size() && m_next <= index + 1) {
                run(lock, m_next++);
            } else if (m_writerBuilds) {
                m_changed.wait(lock);
            } else {
                m_changed.wait_for(lock, std::chrono::milliseconds(10));
                lock.unlock();
                workbook::yieldToCaller();
                lock.lock();
            }
        }
    }

  private:
    struct Slot {
        enum State { Waiting, Ready, Taken } state = Waiting;
        DeflatedPart part;
        std::exception_ptr failure;
    };

    void run(std::unique_lock<std::mutex>& lock, std::size_t index) {
        lock.unlock();
        DeflatedPart part;
        std::exception_ptr failure;
        try {
            part = m_jobs[index]();
        } catch (...) {
            failure = std::current_exception();
        }
        m_jobs[index] = nullptr; // frees what the job held
        lock.lock();
        m_slots[index].part = std::move(part);
        m_slots[index].failure = failure;
        m_slots[index].state = Slot::Ready;
        m_changed.notify_all();
    }

    void helperLoop() {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_next < m_jobs.size()) {
            // One part ahead of the writer at most, so memory holds two parts, not all of them.
            if (m_next <= m_taken + 1)
                run(lock, m_next++);
            else
                m_changed.wait(lock);
        }
    }

    std::vector<std::function<DeflatedPart()>> m_jobs;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;  // the next job nobody has started
    std::size_t m_taken = 0; // parts before this one have gone to libzip
    bool m_stop = false;
    bool m_writerBuilds;
    std::vector<std::thread> m_helpers;
};

// A changed part as libzip sees it: deflated bytes with their method, sizes and CRC, which libzip
// copies into the package as they are. The bytes are freed as soon as they are written.
struct DeflatedSource {
    PartProducer* producer = nullptr;
    std::size_t index = 0;
    std::time_t time = 0;
    std::exception_ptr* failure = nullptr;
    DeflatedPart part;
    bool known = false;
    std::uint64_t position = 0;
    zip_error_t error;

    DeflatedSource() { zip_error_init(&error); }
    ~DeflatedSource() { zip_error_fini(&error); }

    bool obtain() {
        if (known)
            return true;
        try {
            part = producer->take(index);
        } catch (...) {
            if (!*failure)
                *failure = std::current_exception();
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
            return false;
        }
        known = true;
        return true;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            position = 0;
            return obtain() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            const std::uint64_t count = std::min<std::uint64_t>(length, part.length - position);
            std::memcpy(data, part.buffer.get() + position, count);
            position += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            part.buffer.reset(); // the sizes and CRC stay for the header libzip writes next
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!stat || !obtain())
                return -1;
            zip_stat_init(stat);
            stat->size = part.size;
            stat->crc = part.crc;
            stat->mtime = time;
            stat->comp_method = part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                           ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE:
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
        return static_cast<DeflatedSource*>(self)->handle(data, length, command);
    }
};

// A package whose local headers disagree with its directory is written anew, every entry from what the
// directory says: the parts not replaced keep their stored bytes, checked against their CRC first.
std::vector<PartOutput> withEveryEntry(const ZipPackage& original, std::vector<PartOutput> parts) {
    std::vector<bool> replaced(original.entryCount());
    for (const PartOutput& part : parts)
        if (part.replaces)
            replaced[*part.replaces] = true;
    for (std::size_t index = 0; index < original.entryCount(); ++index) {
        if (replaced[index])
            continue;
        PartOutput& copy = parts.emplace_back(
            original.partName(index), index,
            std::function<DeflatedPart()>([&original, index] { return original.readRaw(index); }),
            original.entryTime(index));
        copy.stored = original.isStored(index);
    }
    return parts;
}

} // namespace

PartOutput::PartOutput(std::string name, std::optional<std::size_t> replaces,
                       std::function<std::string()> text, std::time_t time)
    : name(std::move(name)), replaces(replaces),
      produce([text = std::move(text)] { return deflatePart(text()); }), time(time) {}

PartOutput::PartOutput(std::string name, std::optional<std::size_t> replaces,
                       std::function<DeflatedPart()> produce, std::time_t time)
    : name(std::move(name)), replaces(replaces), produce(std::move(produce)), time(time) {}

workbook::PendingCommit writePackage(const ZipPackage& original, std::vector<PartOutput> parts,
                                     const std::string& target, bool helpers) {
    const bool anew = !original.localHeadersAgree();
    if (anew)
        parts = withEveryEntry(original, std::move(parts));
    ArchiveStream stream;
    stream.original = anew ? std::string_view() : std::string_view(original.fileBytes());
    stream.target = target;
    std::exception_ptr failure;

    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr streamSource(zip_source_function_create(&ArchiveStream::callback, &stream, &error));
    ZipArchivePtr archive(
        streamSource ? zip_open_from_source(streamSource.get(), anew ? ZIP_TRUNCATE : 0, &error) : nullptr);
    if (!archive) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Error("The workbook cannot be written: " + text);
    }
    streamSource.release();
    zip_error_fini(&error);

    // libzip writes replaced entries in place and new ones after all others, in the order added.
    std::stable_sort(parts.begin(), parts.end(), [](const PartOutput& a, const PartOutput& b) {
        return a.replaces.has_value() && (!b.replaces || *a.replaces < *b.replaces);
    });
    std::vector<std::function<DeflatedPart()>> jobs;
    for (PartOutput& part : parts)
        jobs.push_back(std::move(part.produce));
    PartProducer producer(std::move(jobs), helpers);

    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartOutput& part = parts[i];
        auto* deflated = new DeflatedSource;
        deflated->producer = &producer;
        deflated->index = i;
        deflated->time = part.time;
        deflated->failure = &failure;
        zip_source_t* source = zip_source_function(archive.get(), &DeflatedSource::callback, deflated);
        if (!source) {
            delete deflated;
            throw Error(std::string("The workbook cannot be written: ") + zip_strerror(archive.get()));
        }
        zip_int64_t index = -1;
        if (part.replaces && !anew) {
            if (zip_file_replace(archive.get(), *part.replaces, source, 0) == 0)
                index = static_cast<zip_int64_t>(*part.replaces);
        } else {
            const std::string name =
                part.replaces ? original.zipName(*part.replaces) : original.newEntryName(part.name);
            index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0) {
            zip_source_free(source);
            throw Error(std::string("The workbook cannot be written: ") + zip_strerror(archive.get()));
        }
        // The entry's method must match the source's, or libzip would inflate the bytes and redo the work.
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                 part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }

    if (zip_close(archive.get()) != 0) {
        const std::string text = zip_strerror(archive.get());
        if (failure)
            std::rethrow_exception(failure);
        if (stream.systemError != 0)
            workbook::throwSystemError(stream.systemError);
        throw Error("The workbook cannot be written: " + text);
    }
    archive.release(); // zip_close freed it
    return std::move(stream.commit);
}

} // namespace package
