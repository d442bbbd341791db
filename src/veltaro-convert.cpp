// veltaro-convert: adds hyperlinks to link-like cells of workbooks without the window.
#include "batch/BatchCommand.h"
#include "workbook/ProcessTuning.h"

int main(int argc, char* argv[]) {
    workbook::tuneProcessForWorkbooks();
    return batch::runBatchCommand(argc, argv);
}
