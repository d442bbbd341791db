#include "app/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class SettingsStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void absentReadsAsDefaultButEmptyReadsAsEmpty() {
        QTemporaryDir dir;
        auto store = app::SettingsStore::atFile(dir.filePath("s.ini"));
        QCOMPARE(store->readSetting("Snapshot", "default"), QStringLiteral("default"));
        store->writeSetting("Snapshot", QString());
        QCOMPARE(store->readSetting("Snapshot", "default"), QString());
    }

    void valuesPersistAcrossInstancesUnderTheProgramsSection() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        // Every code from 1 to 255 must survive, as the sample list is kept in enciphered form.
        QString awkward;
        for (int code = 1; code < 256; ++code)
            awkward += QChar(code);
        app::SettingsStore::atFile(path)->writeSetting("Extension", awkward);
        app::SettingsStore::atFile(path)->writeSetting("LastFolder", "/a/b");
        auto reopened = app::SettingsStore::atFile(path);
        QCOMPARE(reopened->readSetting("Extension", "xl*"), awkward);
        QCOMPARE(reopened->readSetting("LastFolder", ""), QStringLiteral("/a/b"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Veltaro]"));
    }
};

QTEST_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
