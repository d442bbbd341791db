/*
 * Keeps each thread's hook as a pointer that scopes install and restore, so nested scopes unwind
 * in order.
 */
#include "workbook/Yield.h"

namespace workbook {
namespace {

thread_local const std::function<void()>* t_hook = nullptr;

} // namespace

YieldScope::YieldScope(const std::function<void()>& hook) : m_previous(t_hook) {
    // An empty hook is stored as null, so callerWantsYields reports false for it.
    t_hook = hook ? &hook : nullptr;
}

YieldScope::~YieldScope() {
    t_hook = m_previous;
}

void yieldToCaller() {
    if (t_hook)
        (*t_hook)();
}

bool callerWantsYields() {
    return t_hook != nullptr;
}

} // namespace workbook
