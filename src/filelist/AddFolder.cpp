#include "filelist/AddFolder.h"

#include "convert/Main.h"
#include "core/Failure.h"
#include "filelist/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace filelist {

namespace {

const std::string scanLocation = core::errorLocation("Form1", "PushButton4_Click");
const std::string subfolderLocation = core::errorLocation("Tindrel", "AddFolder", "GetSubDirectories2016");

constexpr int permissionDenied = 70;
constexpr int pathNotFound = 76;
constexpr qsizetype pathLimit = 260;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

bool isDriveRoot(const QString& folder) {
    return !folder.isEmpty() && QDir::cleanPath(folder) == QDir::rootPath();
}

int attributesFromStatus(const QString& name, const struct stat& target, bool symbolicLink) {
    int value = 0;
    if (S_ISDIR(target.st_mode))
        value |= Directory;
    else if (S_ISREG(target.st_mode))
        value |= Archive;
    if (!(target.st_mode & S_IWUSR))
        value |= ReadOnly;
    if (name.startsWith(QLatin1Char('.')))
        value |= Hidden;
    if (symbolicLink)
        value |= ReparsePoint;
    return value;
}

// A failure while reading a folder, numbered as the scan's skip rule expects.
[[noreturn]] void throwFolderFailure(int error) {
    const int number = (error == EACCES || error == EPERM)     ? permissionDenied
                       : (error == ENOENT || error == ENOTDIR) ? pathNotFound
                                                               : 0;
    throw core::Failure(std::strerror(error), number);
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The entries of one folder as the file system lists them, with names it can carry in text.
class FolderEntries {
  public:
    explicit FolderEntries(const QString& folder) : m_folder(encoded(folder)) {
        m_directory.reset(::opendir(m_folder.constData()));
        if (!m_directory)
            throwFolderFailure(errno);
    }

    // The next entry: its name and type (DT_*); false at the end.
    bool next(QString& name, unsigned char& type) {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(m_directory.get());
            if (!entry) {
                if (errno != 0)
                    throwFolderFailure(errno);
                return false;
            }
            const QByteArray raw(entry->d_name);
            name = QFile::decodeName(raw);
            type = entry->d_type;
            // A name the file system's encoding cannot carry there and back names no file we could open.
            if (QFile::encodeName(name) == raw)
                return true;
        }
    }

    // The status of an entry, following a symbolic link; false when it cannot be read.
    bool status(const QString& name, struct stat& info) const {
        return ::fstatat(::dirfd(m_directory.get()), encoded(name).constData(), &info, 0) == 0;
    }

  private:
    QByteArray m_folder;
    std::unique_ptr<DIR, DirectoryCloser> m_directory;
};

// A scan enters a folder once, however many links lead to it: a link to a parent would
// otherwise repeat the tree until the path limit.
class VisitedFolders {
  public:
    bool firstVisit(const struct stat& folder) { return m_seen.emplace(folder.st_dev, folder.st_ino).second; }
    bool firstVisit(const QString& path) {
        struct stat info {};
        return ::stat(encoded(path).constData(), &info) != 0 || firstVisit(info);
    }

  private:
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

bool isSubfolder(const FolderEntries& entries, const QString& name, unsigned char type, struct stat& info) {
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
        return false;
    return entries.status(name, info) && S_ISDIR(info.st_mode);
}

QRegularExpression wildcard(const QString& pattern) {
    if (pattern == QLatin1String("*.*"))
        return QRegularExpression(QStringLiteral(".*"), QRegularExpression::DotMatchesEverythingOption);
    // Brackets are plain characters in the pattern, as in the platform's own file search.
    QString literalBrackets;
    for (const QChar c : pattern)
        literalBrackets += c == u'[' ? QStringLiteral("[[]") : c == u']' ? QStringLiteral("[]]") : QString(c);
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(literalBrackets),
                              QRegularExpression::CaseInsensitiveOption);
}

struct FileEntry {
    QString name;
    int attributes;
};

// The files of a folder that match, with their attribute values.
QList<FileEntry> matchingFiles(const QString& folder, const QString& pattern) {
    QList<FileEntry> files;
    const QRegularExpression matcher = wildcard(pattern);
    try {
        FolderEntries entries(folder);
        QString name;
        unsigned char type = DT_UNKNOWN;
        while (entries.next(name, type)) {
            if (type == DT_DIR || !matcher.match(name).hasMatch())
                continue;
            // Most files need no status: the listing tells a regular file, the name tells hidden.
            if (type == DT_REG && !name.startsWith(QLatin1Char('.'))) {
                files.push_back({name, Archive});
                continue;
            }
            struct stat info {};
            if (entries.status(name, info) && !S_ISDIR(info.st_mode))
                files.push_back({name, attributesFromStatus(name, info, type == DT_LNK)});
        }
    } catch (const core::Failure&) {
        // A folder that cannot be listed has no files to offer.
    }
    return files;
}

class SubfolderCollector {
  public:
    explicit SubfolderCollector(const ScanHooks& hooks) : m_hooks(hooks) {}

    void remember(const QStringList& folders) {
        for (const QString& folder : folders)
            m_visited.firstVisit(folder);
    }

    void collect(QStringList& folders, bool recurse) {
        core::Steps steps(m_hooks.subfolderReport, subfolderLocation);
        QStringList newFolders;
        for (qsizetype i = 0; i < folders.size();) {
            const QString folder = folders[i];
            if (!collectChildren(steps, folder, newFolders)) {
                // Removing it brings the folder that followed it to this place.
                folders.removeAt(folders.indexOf(folder));
                continue;
            }
            ++i;
        }
        if (recurse && !newFolders.isEmpty())
            steps.run(150, [&] { collect(newFolders, true); });
        for (const QString& folder : std::as_const(newFolders)) {
            if (!steps.test(154, [&] { return convert::IsFolder(encoded(folder).toStdString()); }))
                continue;
            steps.run(156, [&] { yield(); });
            steps.run(158, [&] {
                const int attributes = attributesOf(folder);
                if (isDriveRoot(folder) || (attributes != 22 && attributes != 1046))
                    folders.append(folder);
            });
        }
    }

  private:
    void yield() {
        if (m_hooks.yield)
            m_hooks.yield();
    }

    // Appends the accepted subfolders of one folder; false when the folder must leave the list.
    bool collectChildren(core::Steps& steps, const QString& folder, QStringList& newFolders) {
        if (!convert::IsFolder(encoded(folder).toStdString()) || folder.size() >= pathLimit)
            return true;
        try {
            FolderEntries entries(folder);
            steps.run(114, [&] { yield(); });
            const int attributes = attributesOf(folder);
            if (!isDriveRoot(folder) && (attributes == 22 || attributes == 1046))
                return true;
            QString name;
            unsigned char type = DT_UNKNOWN;
            struct stat info {};
            while (entries.next(name, type)) {
                if (!isSubfolder(entries, name, type, info))
                    continue;
                yield();
                if (name.size() >= pathLimit || hasBadCharacters(name) || name.contains(QLatin1Char('?')) ||
                    name == QLatin1String(".") || name == QLatin1String(".."))
                    continue;
                if (m_visited.firstVisit(info))
                    newFolders.append(folder + name + QDir::separator());
            }
        } catch (const core::Failure& failure) {
            // The skip rule: a folder that denies access or vanished leaves the list, silently.
            return failure.number() != permissionDenied && failure.number() != pathNotFound;
        }
        return true;
    }

    const ScanHooks& m_hooks;
    VisitedFolders m_visited;
};

} // namespace

int attributesOf(const QString& path) {
    const QByteArray name = encoded(path);
    struct stat link {};
    struct stat target {};
    if (::lstat(name.constData(), &link) != 0)
        return -1;
    const bool symbolicLink = S_ISLNK(link.st_mode);
    if (symbolicLink && ::stat(name.constData(), &target) != 0)
        target = link;
    else if (!symbolicLink)
        target = link;
    QString base = QDir::cleanPath(path);
    base = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    return attributesFromStatus(base, target, symbolicLink);
}

bool IsExistingFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(encoded(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

QStringList ListFiles(const QString& folder, const QString& pattern) {
    QStringList names;
    for (const FileEntry& file : matchingFiles(folder, pattern))
        names.push_back(file.name);
    return names;
}

void GetSubDirectories2016(QStringList& folders, bool recurse, const ScanHooks& hooks) {
    SubfolderCollector collector(hooks);
    collector.remember(folders);
    collector.collect(folders, recurse);
}

void AddFolderTree(const QString& folder, const QString& pattern,
                   const std::function<void(const QString&)>& addEntry, const ScanHooks& hooks) {
    core::Steps steps(hooks.report, scanLocation);
    QStringList folders;
    steps.run(112, [&] { folders = {folder + QDir::separator()}; });
    steps.run(114, [&] { GetSubDirectories2016(folders, true, hooks); });
    for (const QString& listed : std::as_const(folders)) {
        const QString path = listed.chopped(1);
        QList<FileEntry> files;
        steps.run(120, [&] { files = matchingFiles(path, pattern); });
        for (const FileEntry& file : std::as_const(files)) {
            if (file.name.startsWith(QLatin1Char('~')))
                continue;
            steps.run(128, [&] {
                if (file.attributes != (Hidden | Archive))
                    addEntry(collapseBackslashes(path + QDir::separator() + file.name));
            });
        }
    }
}

} // namespace filelist
