/*
 * Wraps every application the native engine creates in a counter, so tests can see how many
 * application instances exist at once. Each wrapper raises alive when it is built and lowers it
 * when it is destroyed, and forwards its calls to the wrapped instance.
 */
#pragma once

#include "convert/NativeSpreadsheet.h"
#include "convert/Spreadsheet.h"

#include <algorithm>
#include <memory>

namespace testing_support {

// The native engine, counting the instances that are alive.
class CountingEngine : public convert::SpreadsheetFactory {
  public:
    std::unique_ptr<convert::Application> createApplication() override {
        return std::make_unique<Counted>(m_native.createApplication(), *this);
    }
    // Always reports false, whatever is running on the machine.
    bool desktopSpreadsheetRunning() override { return false; }

    int alive = 0;
    int mostAlive = 0;

  private:
    class Counted : public convert::Application {
      public:
        Counted(std::unique_ptr<convert::Application> inner, CountingEngine& engine)
            : m_inner(std::move(inner)), m_engine(engine) {
            // The increment happens before the comparison, so the first instance sets both
            // counters to 1, and mostAlive never falls when instances go away.
            m_engine.mostAlive = std::max(m_engine.mostAlive, ++m_engine.alive);
        }
        ~Counted() override { --m_engine.alive; }
        convert::WorkbookCollection& Workbooks() override { return m_inner->Workbooks(); }
        void Quit() override { m_inner->Quit(); }

      private:
        std::unique_ptr<convert::Application> m_inner;
        // A reference, so the engine must outlive every application it created.
        CountingEngine& m_engine;
    };
    convert::NativeSpreadsheetFactory m_native;
};

} // namespace testing_support
