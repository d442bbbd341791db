// The floor: the least any tool must do to rewrite a workbook's worksheets. Reads the package into
// memory, inflates every worksheet part and deflates it again with the engine's own deflate (libdeflate,
// same level), copies every other entry raw, and writes the result to a temporary file that is flushed
// and renamed over the target, as the engine saves. One thread.
//
// usage: bench_floor INPUT.xlsx OUTPUT.xlsx
#include "ooxml/Deflate.h"

#include <libdeflate.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error(why);
}

bool isWorksheet(const std::string& name) {
    return name.rfind("xl/worksheets/", 0) == 0 && name.find('/', 14) == std::string::npos &&
           name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Reads the original from memory; writes the new package to a temporary file beside the target.
struct Stream {
    std::string original;
    std::uint64_t readPosition = 0;
    std::string target, temporary;
    int fd = -1;
    std::uint64_t writePosition = 0, writeSize = 0;
    zip_error_t error;

    Stream() { zip_error_init(&error); }
    ~Stream() { zip_error_fini(&error); }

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
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            zip_stat_init(stat);
            stat->size = original.size();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(readPosition, original.size(), data, length, &error);
            if (at < 0)
                return -1;
            readPosition = static_cast<std::uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(readPosition);
        case ZIP_SOURCE_BEGIN_WRITE:
            temporary = target + ".floor-tmp";
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            writePosition = writeSize = 0;
            return fd >= 0 ? 0 : -1;
        case ZIP_SOURCE_WRITE:
            if (::pwrite(fd, data, length, static_cast<off_t>(writePosition)) != static_cast<ssize_t>(length))
                return -1;
            writePosition += length;
            writeSize = std::max(writeSize, writePosition);
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(writePosition, writeSize, data, length, &error);
            if (at < 0)
                return -1;
            writePosition = static_cast<std::uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(writePosition);
        case ZIP_SOURCE_COMMIT_WRITE:
            if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
                return -1;
            fd = -1;
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (fd >= 0)
                ::close(fd);
            ::unlink(temporary.c_str());
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            return -1;
        }
    }
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<Stream*>(self)->handle(data, length, command);
    }
};

// A worksheet re-deflated: libzip copies the bytes as they are.
struct Deflated {
    ooxml::DeflatedPart part;
    std::time_t time = 0;
    std::uint64_t position = 0;
    zip_error_t error;
    Deflated() { zip_error_init(&error); }
    ~Deflated() { zip_error_fini(&error); }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::uint64_t count = std::min<std::uint64_t>(length, part.data.size() - position);
            std::memcpy(data, part.data.data() + position, count);
            position += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            zip_stat_init(stat);
            stat->size = part.size;
            stat->crc = part.crc;
            stat->mtime = time;
            stat->comp_method = ZIP_CM_DEFLATE;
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
            return -1;
        }
    }
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<Deflated*>(self)->handle(data, length, command);
    }
};

std::string inflated(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat) {
    zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (!file)
        fail("cannot open an entry");
    std::string compressed(stat.comp_size, '\0');
    if (zip_fread(file, compressed.data(), compressed.size()) != static_cast<zip_int64_t>(compressed.size()))
        fail("cannot read an entry");
    zip_fclose(file);
    std::string text(stat.size, '\0');
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    const auto result = libdeflate_deflate_decompress(inflater, compressed.data(), compressed.size(),
                                                      text.data(), text.size(), nullptr);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || libdeflate_crc32(0, text.data(), text.size()) != stat.crc)
        fail(std::string("entry damaged: ") + stat.name);
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_floor INPUT.xlsx OUTPUT.xlsx\n");
        return 2;
    }
    try {
        Stream stream;
        std::ifstream in(argv[1], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        stream.original = bytes.str();
        stream.target = argv[2];

        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_function_create(&Stream::callback, &stream, &error);
        zip_t* archive = source ? zip_open_from_source(source, 0, &error) : nullptr;
        if (!archive)
            fail(std::string("cannot open: ") + zip_error_strerror(&error));
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
            if (!isWorksheet(stat.name) || stat.comp_method != ZIP_CM_DEFLATE)
                continue;
            auto* deflated = new Deflated;
            deflated->part = ooxml::deflatePart(inflated(archive, static_cast<zip_uint64_t>(i), stat));
            deflated->time = stat.mtime;
            zip_source_t* part = zip_source_function(archive, &Deflated::callback, deflated);
            if (!part || zip_file_replace(archive, static_cast<zip_uint64_t>(i), part, 0) != 0)
                fail("cannot replace an entry");
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 0);
        }
        if (zip_close(archive) != 0)
            fail(std::string("cannot write: ") + zip_strerror(archive));
        zip_error_fini(&error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
