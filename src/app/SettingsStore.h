#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace app {

// The per-user store of the program's text settings, under "Tessvane" / "Veltaro".
class SettingsStore {
  public:
    // The user's own store.
    static std::unique_ptr<SettingsStore> forUser();
    // A store kept in the given file (tests use a temporary one).
    static std::unique_ptr<SettingsStore> atFile(const QString& path);
    ~SettingsStore();

    // The stored text of the key, or the default when the key was never written.
    QString readSetting(const QString& key, const QString& defaultValue) const;
    // Stores the text at once; throws core::Failure naming the file and the system's reason when this
    // write cannot be saved. The value is kept for reads, and later writes save it along with theirs.
    void writeSetting(const QString& key, const QString& value);
    void flush();

    QString fileName() const;

  private:
    explicit SettingsStore(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> m_settings;
};

} // namespace app
