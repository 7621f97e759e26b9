#include "queue/folder_scanner.h"

#include "platform/file_name.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace Tamble::FolderScanner {
namespace {

bool isSkippedName(const QString &name, const QSet<QString> &skipping)
{
    return std::any_of(skipping.cbegin(), skipping.cend(),
                       [&](const QString &skip) { return name.compare(skip, Qt::CaseInsensitive) == 0; });
}

// Entries of one folder in name order, hidden ones left out; empty when it cannot be read. Read
// as bytes, so that a name that is not UTF-8 still names its file.
QStringList entriesOf(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(FileName::encode(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        names.append(FileName::decode(entry->d_name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectoryEntry(const QString &path)
{
    struct stat st {};
    // An entry whose type cannot be read is looked at as a file.
    return ::lstat(FileName::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The order a person expects of file names: runs of digits by their value ("img2" before
// "img10"), letters without regard to case.
int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitsA = a[i].isDigit();
        const bool digitsB = b[j].isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a[endA].isDigit() == digitsA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b[endB].isDigit() == digitsB)
            ++endB;
        QStringView runA = a.mid(i, endA - i);
        QStringView runB = b.mid(j, endB - j);
        int order = 0;
        if (digitsA && digitsB) {
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            order = runA.size() != runB.size() ? (runA.size() < runB.size() ? -1 : 1) : runA.compare(runB);
        } else {
            order = runA.compare(runB, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order < 0 ? -1 : 1;
        i = endA;
        j = endB;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

Result scanFolder(const QString &folder, const QSet<QString> &skipping, bool recursive,
                  const std::function<void(const Progress &)> &onProgress, std::stop_token stop)
{
    Result result;
    struct Level
    {
        QString path;
        QStringList names;
        qsizetype next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({QDir::cleanPath(folder), entriesOf(folder), 0});
    int examined = 0;
    auto report = [&] {
        if (onProgress)
            onProgress(Progress{int(result.found.size()), examined});
    };

    // Depth first, each folder's entries before the next sibling, as a directory enumerator walks.
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next >= level.names.size()) {
            levels.pop_back();
            continue;
        }
        const QString path = level.path + u'/' + level.names[level.next++];
        if (stop.stop_requested())
            return result;
        ++examined;

        if (isDirectoryEntry(path)) {
            const QString name = path.section(u'/', -1);
            if (recursive && !isSkippedName(name, skipping))
                levels.push_back({path, entriesOf(path), 0});
            continue;
        }

        const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
        if (const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value)) {
            result.found.append(accepted->file);
        } else if (const auto *rejected = std::get_if<IntakeResult::Rejected>(&intake.value)) {
            if (rejected->reason.is(SkipReason::Case::unsupportedType))
                continue;
            result.skipped.append(SkippedSource{
                SourceFile{QUrl::fromLocalFile(path), UTType::data(), InputKind::image, 0, std::nullopt},
                rejected->reason});
        } else {
            continue; // a folder after all
        }

        if (result.found.size() >= kFileCeiling) {
            result.hitCeiling = true;
            break;
        }
        if (examined % kProgressInterval == 0)
            report();
    }

    std::stable_sort(result.found.begin(), result.found.end(), [](const SourceFile &a, const SourceFile &b) {
        return naturalCompare(a.url.toLocalFile(), b.url.toLocalFile()) < 0;
    });
    report();
    return result;
}

} // namespace Tamble::FolderScanner
