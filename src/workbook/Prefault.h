#pragma once

#include <cstddef>

namespace workbook {

// Backs a fresh buffer that is about to be written in full with memory in one call, instead of one page
// fault per page as it is written (each fault is dear, in a virtual machine most of all), with huge pages
// when it is large enough for them. Only whole pages inside the buffer are touched; where the system
// cannot do this, nothing happens and the faults come as before.
void prefault(void* data, std::size_t size);

// Room for at least `count` elements in a vector or string, backed as prefault does.
template <class Container> void reservePrefaulted(Container& container, std::size_t count) {
    container.reserve(count);
    prefault(container.data() + container.size(),
             (container.capacity() - container.size()) * sizeof(*container.data()));
}

} // namespace workbook
