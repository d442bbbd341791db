#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Changed parts are deflated here rather than by libzip, so that the work can run on any thread and
// libzip only copies the finished bytes into the package.
namespace package {

// libdeflate's level 6 compresses XML smaller than zlib's default and in well under half the time.
inline constexpr int kDeflateLevel = 6;

struct DeflatedPart {
    // The raw deflate stream, in the buffer it was made in: the room left over was never touched, so it
    // costs no memory, and the stream is not copied.
    std::unique_ptr<char[]> buffer;
    std::size_t length = 0;

    std::uint64_t size = 0; // inflated size
    std::uint32_t crc = 0;  // CRC-32 of the inflated bytes
    bool stored = false;    // the bytes are the part itself: an entry copied as it was stored
};

DeflatedPart deflatePart(std::string_view bytes);

} // namespace package
