#include "app/SettingsStore.h"

#include "app/FileWriteProbe.h"
#include "core/Failure.h"

#include <QFile>
#include <QFileInfo>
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
    // A writer of its own for each write: QSettings keeps the first failure it met for the object's life,
    // and objects on one file share their values at once, so reads see the value even when unsaved.
    QSettings writer(m_settings->fileName(), QSettings::IniFormat);
    writer.setValue(section + key, value);
    // Written through at once, so a failure is seen by the handler that caused it.
    writer.sync();
    if (writer.status() == QSettings::NoError)
        return;
    // QSettings says only that it failed; the system says why when asked the way a save asks.
    const QString file = writer.fileName();
    // Room for the whole file with the new text, however the format escapes it.
    const auto size = static_cast<std::size_t>(QFileInfo(file).size() + 6 * (key.size() + value.size()) + 64);
    const std::string reason = fileWriteFailure(QFile::encodeName(file).toStdString(), size);
    // A line the format could not read is dropped and the rest saved: no failure of this write.
    if (reason.empty() && writer.status() == QSettings::FormatError)
        return;
    throw core::Failure("The settings could not be saved to " + file.toStdString() + ": " +
                        (reason.empty() ? "the system refused the write and gave no reason" : reason));
}

void SettingsStore::flush() {
    m_settings->sync();
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}

} // namespace app
