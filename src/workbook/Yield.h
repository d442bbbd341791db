#pragma once

#include <functional>

// Long engine work lets the caller's window events run now and then, on the caller's own thread only:
// helper threads never see the caller's hook.
namespace workbook {

class YieldScope {
  public:
    // Installs hook (which may be empty) for this thread until the scope ends.
    explicit YieldScope(const std::function<void()>& hook);
    ~YieldScope();
    YieldScope(const YieldScope&) = delete;
    YieldScope& operator=(const YieldScope&) = delete;

  private:
    const std::function<void()>* m_previous;
};

// Calls this thread's hook, if it has one.
void yieldToCaller();
// True when this thread has a hook: its work should stay in small steps.
bool callerWantsYields();

} // namespace workbook
