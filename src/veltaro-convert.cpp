// veltaro-convert: adds hyperlinks to link-like cells of workbooks without the window.
#include "batch/BatchCommand.h"

#include <malloc.h>

int main(int argc, char* argv[]) {
    // Parts of large workbooks are tens of megabytes: blocks that big go back to the system when freed,
    // instead of staying in the heap once glibc has raised its threshold for them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return batch::runBatchCommand(argc, argv);
}
