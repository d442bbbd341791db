#pragma once

#include <QString>

namespace app {

// The desktop's shell: the web browser and the file manager.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual void openWebAddress(const QString& address) = 0;
    virtual void showFolder(const QString& folder) = 0;
};

class DesktopShell : public Shell {
  public:
    void openWebAddress(const QString& address) override;
    void showFolder(const QString& folder) override;
};

} // namespace app
