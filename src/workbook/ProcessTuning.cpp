#include "workbook/ProcessTuning.h"

#include <malloc.h>

#include <cstdlib>

namespace workbook {

void tuneProcessForWorkbooks() {
    // Parts of large workbooks are tens of megabytes: blocks that big go back to the system when freed,
    // instead of staying in the heap once glibc has raised its threshold for them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Zip entry times go through the local time zone a few dozen times per workbook, and with TZ unset
    // glibc looks at /etc/localtime again each time. Naming that same file keeps the zone and drops the
    // lookups.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
}

} // namespace workbook
