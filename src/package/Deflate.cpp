#include "package/Deflate.h"

#include "workbook/Workbook.h"

#include <libdeflate.h>

#include <memory>

namespace package {

using workbook::Error;
namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const noexcept {
        libdeflate_free_compressor(compressor);
    }
};

libdeflate_compressor* threadCompressor() {
    // One per thread: its tables are large to set up and a compressor must not be shared.
    thread_local const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor)
        throw Error("Out of memory while writing the workbook");
    return compressor.get();
}

} // namespace

DeflatedPart deflatePart(std::string_view bytes) {
    libdeflate_compressor* compressor = threadCompressor();
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, bytes.size());
    DeflatedPart part;
    // Left uninitialised: only the pages the compressed stream fills are ever touched.
    part.buffer.reset(new char[bound]);
    part.length =
        libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(), part.buffer.get(), bound);
    if (part.length == 0)
        throw Error("The workbook cannot be written: a part could not be compressed");
    part.size = bytes.size();
    part.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    return part;
}

} // namespace package
