#pragma once

#include <type_traits>
#include <typeinfo>

namespace workbook {

// The object as Exact when that is its type, else null: for a final class, what a dynamic_cast finds, for
// much less on paths taken once per cell.
template <class Exact, class Base> Exact* asExactly(Base& object) {
    static_assert(std::is_final_v<std::remove_const_t<Exact>> && std::is_base_of_v<Base, Exact>);
    return typeid(object) == typeid(Exact) ? static_cast<Exact*>(&object) : nullptr;
}

} // namespace workbook
