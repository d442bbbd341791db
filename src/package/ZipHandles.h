/*
 * Gives libzip's archive, open file and source objects unique_ptr owners whose deleters release
 * them on scope exit. An archive is closed with zip_discard, so nothing is ever written back
 * through it.
 */
#pragma once

#include <zip.h>

#include <memory>

// Owning handles for libzip objects.
namespace package {

struct ZipArchiveDiscard {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

struct ZipSourceFree {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

} // namespace package
