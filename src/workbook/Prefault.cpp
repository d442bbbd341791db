#include "workbook/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace workbook {

void prefault(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(pageSize - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE); // older kernels: EINVAL
#else
    (void)data;
    (void)size;
#endif
}

} // namespace workbook
