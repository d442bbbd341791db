#include "app/SettingsStore.h"

#include "core/Failure.h"

#include <QSettings>

namespace app {

namespace {
const QString section = QStringLiteral("Veltaro/");
}

std::unique_ptr<SettingsStore> SettingsStore::forUser() {
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tessvane"), QStringLiteral("Veltaro"))));
}

std::unique_ptr<SettingsStore> SettingsStore::atFile(const QString& path) {
    return std::unique_ptr<SettingsStore>(
        new SettingsStore(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}
SettingsStore::~SettingsStore() = default;

QString SettingsStore::readSetting(const QString& key, const QString& defaultValue) const {
    return m_settings->value(section + key, defaultValue).toString();
}

void SettingsStore::writeSetting(const QString& key, const QString& value) {
    m_settings->setValue(section + key, value);
    // Written through at once, so a failure is seen by the handler that caused it.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw core::Failure("The settings could not be saved to " + m_settings->fileName().toStdString() +
                            ": permission denied or disk full");
}

void SettingsStore::flush() {
    m_settings->sync();
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}

} // namespace app
