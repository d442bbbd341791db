/*
 * Checks app::SettingsStore against real files in temporary folders. It covers defaults for absent
 * keys, persistence across instances, and the core::Failure thrown when a write cannot be saved.
 * failureOf() turns each write into the failure text or an empty string, and unsaved() builds the
 * exact expected text from the file and the system's reason. main calls
 * rerunSuiteAsUnprivilegedWhenRoot first, because the permission cases need file modes to be
 * enforced, and they are not enforced for root.
 */
#include "app/SettingsStore.h"
#include "core/Failure.h"

#include "UnprivilegedSuite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString makeFile(const QString& path, const QByteArray& content = {}) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // Returns the path even when the file could not be created, so callers can build paths inline.
    return path;
}

// The description of the failure that the write throws; empty text when it saves.
QString failureOf(app::SettingsStore& store, const QString& key, const QString& value) {
    try {
        store.writeSetting(key, value);
        return {};
    } catch (const core::Failure& failure) {
        return QString::fromStdString(failure.what());
    }
}

QString unsaved(const QString& file, const QString& reason) {
    return "The settings could not be saved to " + file + ": " + reason;
}

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
  private slots:
    // A stored empty string must read back as empty, not as the default, so absence and emptiness
    // stay distinct.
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
        // Each call builds a fresh store on the same path, so the second write must keep the first
        // key, and the reopened store must read both from disk.
        app::SettingsStore::atFile(path)->writeSetting("Extension", awkward);
        app::SettingsStore::atFile(path)->writeSetting("LastFolder", "/a/b");
        auto reopened = app::SettingsStore::atFile(path);
        QCOMPARE(reopened->readSetting("Extension", "xl*"), awkward);
        QCOMPARE(reopened->readSetting("LastFolder", ""), QStringLiteral("/a/b"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Veltaro]"));
    }

    // A failed write still keeps the value in memory. Once the blocking file is removed, the next
    // write saves both the pending value and the new one.
    void eachWriteIsJudgedByItsOwnResult() {
        QTemporaryDir dir;
        // config is created as a plain file, so config/s.ini cannot be created beneath it.
        const QString folder = makeFile(dir.filePath("config")); // a file where the folder belongs
        auto store = app::SettingsStore::atFile(folder + "/s.ini");
        QVERIFY(!failureOf(*store, "Text1", "/first").isEmpty());
        QCOMPARE(store->readSetting("Text1", ""), QStringLiteral("/first"));
        QVERIFY(QFile::remove(folder));
        QCOMPARE(failureOf(*store, "Extension", "doc"), QString());
        // The value that could not be saved before is saved with the next one.
        const QByteArray saved = contentOf(folder + "/s.ini");
        QVERIFY(saved.contains("Text1=/first"));
        QVERIFY(saved.contains("Extension=doc"));

        // A line the format cannot read is dropped when the file is written anew: no failure.
        const QString odd = makeFile(dir.filePath("odd.ini"), "[Veltaro\nText1=/old\n");
        QCOMPARE(failureOf(*app::SettingsStore::atFile(odd), "Extension", "doc"), QString());
        QVERIFY(contentOf(odd).contains("Extension=doc"));
    }

    // Each case builds a different obstacle and expects the file name followed by the standard
    // errno wording for ENOTDIR, EISDIR or EACCES.
    void aFailureNamesTheFileAndWhatTheSystemSaid() {
        struct Case {
            const char* what;
            std::function<QString(const QString& root)> settingsFile;
            QString reason;
        };
        const Case cases[] = {
            {"a file where the folder belongs",
             [](const QString& root) { return makeFile(root + "/blocker") + "/s.ini"; }, "Not a directory"},
            {"a folder where the file belongs",
             [](const QString& root) {
                 QDir().mkpath(root + "/s.ini");
                 return root + "/s.ini";
             },
             "Is a directory"},
            {"a read-only file",
             [](const QString& root) {
                 const QString file = makeFile(root + "/s.ini", "[Veltaro]\nText1=/old\n");
                 QFile::setPermissions(file, QFile::ReadOwner);
                 return file;
             },
             "Permission denied"},
            {"a read-only folder",
             [](const QString& root) {
                 QDir().mkpath(root + "/locked");
                 QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::ExeOwner);
                 return root + "/locked/s.ini";
             },
             "Permission denied"},
        };
        for (const Case& c : cases) {
            QTemporaryDir dir;
            const QString file = c.settingsFile(dir.path());
            QCOMPARE(failureOf(*app::SettingsStore::atFile(file), "Text1", "/x"), unsaved(file, c.reason));
            // Restores write access so QTemporaryDir can delete a locked folder; where no locked
            // folder exists, the call has no effect.
            QFile::setPermissions(dir.path() + "/locked",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Lowers the soft file-size limit to 64 bytes so the 200-character value cannot be written,
    // and expects the text for EFBIG. The limit is restored before comparing, so a failed
    // comparison cannot leave it in place.
    void aWriteCutShortNamesTheSystemsReasonAndTheNextWriteSaves() {
        QTemporaryDir dir;
        const QString file = dir.filePath("s.ini");
        auto store = app::SettingsStore::atFile(file);
        // Files may not grow past 64 bytes for a moment: the nearest a test comes to a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit small = original;
        small.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString failure = failureOf(*store, "Text1", QString(200, u'x'));
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &original), 0);
        QCOMPARE(failure, unsaved(file, "File too large"));
        // With the limit restored the next write saves, and the earlier long value is written
        // along with it.
        QCOMPARE(failureOf(*store, "Extension", "doc"), QString());
        QVERIFY(contentOf(file).contains("Text1=" + QByteArray(200, 'x')));
    }
};

// A custom main replaces QTEST_MAIN so the root check runs before anything else; QCoreApplication
// suffices because no widgets are used.
int main(int argc, char* argv[]) {
    rerunSuiteAsUnprivilegedWhenRoot(argv);
    QCoreApplication application(argc, argv);
    SettingsStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsStoreTest.moc"
