#include "filelist/AddFolder.h"

#include "convert/Main.h"
#include "core/Failure.h"
#include "filelist/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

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

int attributesFromStatus(const QString& name, const struct stat& target, bool symbolicLink,
                         bool system = false) {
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
    // The Windows system folders these stand for are hidden as well.
    if (system && S_ISDIR(target.st_mode))
        value |= System | Hidden;
    return value;
}

// An XDG base folder: the variable's value when it is an absolute path, else the default below home.
QString xdgFolder(const char* variable, const QString& belowHome) {
    const QString value = QFile::decodeName(qgetenv(variable));
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QLatin1Char('/') + belowHome;
}

bool isTrashName(const QString& name) {
    static const QRegularExpression trash(QStringLiteral("^\\.Trash(-[0-9]+)?$"));
    return name.startsWith(QLatin1String(".Trash")) && trash.match(name).hasMatch();
}

// True when the folder is the top of its file system (or of all of them).
bool isMountRoot(const QString& folder) {
    struct stat self {};
    struct stat parent {};
    const QByteArray path = encoded(folder);
    if (::stat(path.constData(), &self) != 0 || ::stat((path + "/..").constData(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// The desktop's folders of deleted and cached copies, which a scan leaves out as the Windows design
// leaves out system folders: the trash and the cache of the user's home, however they are reached,
// and the trash folders at the top of each file system.
class SystemFolders {
  public:
    SystemFolders() {
        for (const QString& folder :
             {xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Trash"),
              xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"))}) {
            struct stat info {};
            if (::stat(encoded(folder).constData(), &info) == 0)
                m_homeFolders.emplace(info.st_dev, info.st_ino);
        }
    }

    // The folder, with its status, is named so in the parent folder.
    bool contains(const QString& parent, const QString& name, const struct stat& folder) const {
        return m_homeFolders.count({folder.st_dev, folder.st_ino}) > 0 ||
               (isTrashName(name) && isMountRoot(parent));
    }

  private:
    std::set<std::pair<dev_t, ino_t>> m_homeFolders;
};

// The path's folder and the name in it.
std::pair<QString, QString> splitPath(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype separator = clean.lastIndexOf(QLatin1Char('/'));
    return {separator <= 0 ? QStringLiteral("/") : clean.left(separator), clean.mid(separator + 1)};
}

int attributesOf(const QString& path, const SystemFolders& systemFolders) {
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
    const auto [folder, base] = splitPath(path);
    return attributesFromStatus(base, target, symbolicLink, systemFolders.contains(folder, base, target));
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

struct ListedEntry {
    QString name;
    unsigned char type; // DT_*
};

// The order a file manager shows: letter case ignored, then code point by code point.
void sortByName(std::vector<ListedEntry>& entries) {
    struct Keyed {
        QList<uint> folded;
        QList<uint> exact;
        ListedEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (ListedEntry& entry : entries)
        keyed.push_back({entry.name.toCaseFolded().toUcs4(), entry.name.toUcs4(), std::move(entry)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.folded, a.exact) < std::tie(b.folded, b.exact);
    });
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = std::move(keyed[i].entry);
}

// The entries of one folder with names it can carry in text, sorted by name.
class FolderEntries {
  public:
    explicit FolderEntries(const QString& folder) : m_folder(encoded(folder)) {
        m_directory.reset(::opendir(m_folder.constData()));
        if (!m_directory)
            throwFolderFailure(errno);
        readAll();
        sortByName(m_entries);
    }

    // The next entry: its name and type (DT_*); false at the end. A listing that failed part way
    // gives what it read, then its failure.
    bool next(QString& name, unsigned char& type) {
        if (m_next == m_entries.size()) {
            if (m_failure != 0)
                throwFolderFailure(m_failure);
            return false;
        }
        const ListedEntry& entry = m_entries[m_next++];
        name = entry.name;
        type = entry.type;
        return true;
    }

    // The status of an entry, following a symbolic link; false when it cannot be read.
    bool status(const QString& name, struct stat& info) const {
        return ::fstatat(::dirfd(m_directory.get()), encoded(name).constData(), &info, 0) == 0;
    }

  private:
    void readAll() {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(m_directory.get());
            if (!entry) {
                m_failure = errno;
                return;
            }
            const char* raw = entry->d_name;
            const std::size_t length = std::strlen(raw);
            // Plain ASCII, nearly every name, reads the same in every encoding: no round trip needed.
            if (std::all_of(raw, raw + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                m_entries.push_back(
                    {QString::fromLatin1(raw, static_cast<qsizetype>(length)), entry->d_type});
                continue;
            }
            const QByteArray bytes(raw, static_cast<qsizetype>(length));
            QString name = QFile::decodeName(bytes);
            // A name the file system's encoding cannot carry there and back names no file we could open.
            if (QFile::encodeName(name) == bytes)
                m_entries.push_back({std::move(name), entry->d_type});
        }
    }

    QByteArray m_folder;
    std::unique_ptr<DIR, DirectoryCloser> m_directory;
    std::vector<ListedEntry> m_entries;
    std::size_t m_next = 0;
    int m_failure = 0;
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

// The wildcard pattern, compiled once for a whole scan.
class NameMatcher {
  public:
    explicit NameMatcher(const QString& pattern) : m_everything(pattern == QLatin1String("*.*")) {
        if (m_everything)
            return;
        // Brackets are plain characters in the pattern, as in the platform's own file search.
        QString literalBrackets;
        for (const QChar c : pattern)
            literalBrackets += c == u'['   ? QStringLiteral("[[]")
                               : c == u']' ? QStringLiteral("[]]")
                                           : QString(c);
        m_expression = QRegularExpression(QRegularExpression::wildcardToRegularExpression(literalBrackets),
                                          QRegularExpression::CaseInsensitiveOption);
        m_expression.optimize();
    }
    bool matches(const QString& name) const { return m_everything || m_expression.match(name).hasMatch(); }

  private:
    bool m_everything;
    QRegularExpression m_expression;
};

struct FileEntry {
    QString name;
    int attributes;
};

// Appends one entry of a folder listing to files when it is a file that matches.
void noteMatchingFile(const FolderEntries& entries, const QString& name, unsigned char type,
                      const NameMatcher& matcher, QList<FileEntry>& files) {
    if (type == DT_DIR || !matcher.matches(name))
        return;
    // Most files need no status: the listing tells a regular file, the name tells hidden.
    if (type == DT_REG && !name.startsWith(QLatin1Char('.'))) {
        files.push_back({name, Archive});
        return;
    }
    struct stat info {};
    if (entries.status(name, info) && !S_ISDIR(info.st_mode))
        files.push_back({name, attributesFromStatus(name, info, type == DT_LNK)});
}

// The files of a folder that match, with their attribute values.
QList<FileEntry> matchingFiles(const QString& folder, const NameMatcher& matcher) {
    QList<FileEntry> files;
    try {
        FolderEntries entries(folder);
        QString name;
        unsigned char type = DT_UNKNOWN;
        while (entries.next(name, type))
            noteMatchingFile(entries, name, type, matcher, files);
    } catch (const core::Failure&) {
        // A folder that cannot be listed has no files to offer.
    }
    return files;
}

class SubfolderCollector {
  public:
    // With a matcher, the files of every folder listed for its subfolders are kept too, so that a scan
    // reads each folder once.
    SubfolderCollector(const ScanHooks& hooks, const NameMatcher* matcher = nullptr)
        : m_hooks(hooks), m_matcher(matcher) {}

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
            if (!steps.test(154, [&] { return isFolder(folder); }))
                continue;
            steps.run(156, [&] { yield(); });
            steps.run(158, [&] {
                const int attributes = attributesOfFolder(folder);
                if ((attributes != 22 && attributes != 1046) || isDriveRoot(folder))
                    folders.append(folder);
            });
        }
    }

    // The files found in a folder (given without its final separator) when it was listed, if it was.
    std::optional<QList<FileEntry>> takeFiles(const QString& folder) {
        const auto it = m_files.find(folder);
        if (it == m_files.end())
            return std::nullopt;
        QList<FileEntry> files = std::move(it.value());
        m_files.erase(it);
        return files;
    }

  private:
    // What the listing of a folder's parent told about it; a scan asks for it at every level above.
    struct Known {
        bool folder = false;
        int attributes = -1;
    };

    bool isFolder(const QString& folder) const {
        const auto it = m_known.find(folder);
        return it != m_known.end() ? it->folder : convert::IsFolder(encoded(folder).toStdString());
    }

    int attributesOfFolder(const QString& folder) const {
        const auto it = m_known.find(folder);
        return it != m_known.end() ? it->attributes : attributesOf(folder, m_systemFolders);
    }

    void yield() {
        if (m_hooks.yield)
            m_hooks.yield();
    }

    // Appends the accepted subfolders of one folder; false when the folder must leave the list.
    bool collectChildren(core::Steps& steps, const QString& folder, QStringList& newFolders) {
        if (!isFolder(folder) || folder.size() >= pathLimit)
            return true;
        try {
            FolderEntries entries(folder);
            steps.run(114, [&] { yield(); });
            const int attributes = attributesOfFolder(folder);
            if ((attributes == 22 || attributes == 1046) && !isDriveRoot(folder))
                return true;
            QList<FileEntry> files;
            QString name;
            unsigned char type = DT_UNKNOWN;
            struct stat info {};
            while (entries.next(name, type)) {
                if (!isSubfolder(entries, name, type, info)) {
                    if (m_matcher)
                        noteMatchingFile(entries, name, type, *m_matcher, files);
                    continue;
                }
                yield();
                if (name.size() >= pathLimit || hasBadCharacters(name) || name.contains(QLatin1Char('?')) ||
                    name == QLatin1String(".") || name == QLatin1String(".."))
                    continue;
                if (m_visited.firstVisit(info)) {
                    const QString child = folder + name + QDir::separator();
                    if (type == DT_DIR || type == DT_LNK)
                        m_known.insert(child, {true, attributesFromStatus(
                                                         name, info, type == DT_LNK,
                                                         m_systemFolders.contains(folder, name, info))});
                    newFolders.append(child);
                }
            }
            if (m_matcher)
                m_files.insert(folder.chopped(1), std::move(files));
        } catch (const core::Failure& failure) {
            // The skip rule: a folder that denies access or vanished leaves the list; no report tells of it.
            const bool skipped = failure.number() == permissionDenied || failure.number() == pathNotFound;
            if (skipped && m_hooks.folderSkipped)
                m_hooks.folderSkipped(folder, failure.what());
            return !skipped;
        }
        return true;
    }

    const ScanHooks& m_hooks;
    const NameMatcher* m_matcher;
    const SystemFolders m_systemFolders;
    VisitedFolders m_visited;
    QHash<QString, Known> m_known;
    QHash<QString, QList<FileEntry>> m_files;
};

} // namespace

int attributesOf(const QString& path) {
    return attributesOf(path, SystemFolders());
}

bool IsExistingFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(encoded(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

QStringList ListFiles(const QString& folder, const QString& pattern) {
    QStringList names;
    for (const FileEntry& file : matchingFiles(folder, NameMatcher(pattern)))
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
    const NameMatcher matcher(pattern);
    SubfolderCollector collector(hooks, &matcher);
    steps.run(114, [&] {
        collector.remember(folders);
        collector.collect(folders, true);
    });
    for (const QString& listed : std::as_const(folders)) {
        const QString path = listed.chopped(1);
        QList<FileEntry> files;
        steps.run(120, [&] {
            // Folders the subfolder pass listed already; the others are listed now.
            auto known = collector.takeFiles(path);
            files = known ? std::move(*known) : matchingFiles(path, matcher);
        });
        // Names hold no separator, so only the folder's part of each path can need folding: once per folder.
        QString prefix;
        if (!files.isEmpty()) {
            prefix = collapseBackslashes(path + QDir::separator());
            if (!prefix.endsWith(QDir::separator()))
                prefix += QDir::separator();
        }
        for (const FileEntry& file : std::as_const(files)) {
            if (file.name.startsWith(QLatin1Char('~')))
                continue;
            steps.run(128, [&] {
                if (file.attributes != (Hidden | Archive))
                    addEntry(prefix + file.name);
            });
        }
    }
}

} // namespace filelist
