#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Changed parts are deflated here rather than by libzip, so that the work can run on any thread and
// libzip only copies the finished bytes into the package.
namespace ooxml {

// libdeflate's level 6 compresses XML smaller than zlib's default and in well under half the time.
inline constexpr int kDeflateLevel = 6;

struct DeflatedPart {
    std::string data;       // raw deflate stream
    std::uint64_t size = 0; // inflated size
    std::uint32_t crc = 0;  // CRC-32 of the inflated bytes
};

DeflatedPart deflatePart(std::string_view bytes);

} // namespace ooxml
