#include "workbook/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace workbook {
namespace {

// The usual size of a transparent huge page; a buffer smaller than this cannot hold one.
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

} // namespace

void prefault(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(pageSize - 1);
    if (end <= start)
        return;
    // Backing tens of megabytes a small page at a time costs more than reading them from the page
    // cache; huge pages, where the system gives them on request, cut that by several times.
    if (end - start >= kHugePage)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE); // older kernels: EINVAL
#else
    (void)data;
    (void)size;
#endif
}

} // namespace workbook
