#pragma once

#include <cstddef>
#include <string>

namespace app {

// What keeps a file of about the given size from being saved at the path now, in the system's own
// words ("Permission denied", "No space left on device"); empty when nothing does. It asks as a save
// does: the folder is made, an existing file opened for writing, and a new file of that size written
// and flushed beside it, then removed.
std::string fileWriteFailure(const std::string& path, std::size_t size);

} // namespace app
