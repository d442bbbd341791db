#pragma once

#include "workbook/AtomicFile.h"
#include "workbook/CompoundFile.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Writing a compound file with one stream replaced, everything else left where and as it was.
namespace biff {

// Writes file (the bytes it was opened from) to output with stream `entry` holding newStream (its pieces
// in order) instead of its old bytes. Every other stream, storage, directory entry, unused sector and
// stray byte stays byte-identical; only the container's bookkeeping changes: the stream's sectors (its
// old ones in chain order, then free ones, then new ones appended), the FAT and DIFAT, the mini FAT when
// the stream leaves the mini stream, the header's counts and the entry's start sector and size. A stream
// shorter than the mini stream cutoff is padded with zeros to the cutoff, as Excel keeps its Workbook
// stream out of the mini stream. Appended sectors start at the sector boundary after the file's last
// byte; the output always ends with a whole sector, zeros filling a last one the input cut short. The
// caller commits output; throws workbook::Error when a write fails or the result does not fit the format,
// std::invalid_argument when entry is not a stream of file.
void writeWithStreamReplaced(const workbook::CompoundFile& file, std::uint32_t entry,
                             const std::vector<std::string_view>& newStream, workbook::AtomicFile& output);

} // namespace biff
