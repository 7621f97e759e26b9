/*
 * Answers whether a folder can be written to by probing it, or its nearest existing ancestor, and
 * remembers the answer under the cleaned path that was asked for.
 */
#include "queue/writable_folder.h"

#include "platform/file_name.h"
#include "platform/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <utility>

#include <sys/stat.h>

namespace Tamble {
namespace {

using Clock = std::chrono::steady_clock;

QHash<QString, std::pair<bool, Clock::time_point>> &probeCache()
{
    static QHash<QString, std::pair<bool, Clock::time_point>> cache;
    return cache;
}

} // namespace

bool isWritableFolder(const QString &folder)
{
    return isWritableFolder(folder, Clock::now());
}

bool isWritableFolder(const QString &folder, Clock::time_point now)
{
    // Cleaned so that "/a/b/" and "/a/./b" share one entry.
    const QString key = QDir::cleanPath(folder);
    auto &cache = probeCache();
    // An answer exactly five seconds old is probed again.
    if (const auto found = cache.constFind(key); found != cache.cend() && now - found->second < kWritableFolderCacheLifetime)
        return found->first;
    // If only "/a" exists, asking for "/a/b/c" probes "/a" but stores the answer under "/a/b/c". A
    // refusal is stored too.
    const bool answer = probeWrite(nearestExistingFolder(key));
    cache.insert(key, {answer, now});
    return answer;
}

void clearWritableFolderCache()
{
    probeCache().clear();
}

QString nearestExistingFolder(const QString &path)
{
    QString current = QDir::cleanPath(path);
    while (true) {
        // Asked by the name's bytes, which need not be UTF-8.
        struct stat st {};
        if (::stat(FileName::encode(current).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return current;
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, which ends the climb.
        if (parent == current || parent.isEmpty())
            return current;
        current = parent;
    }
}

bool probeWrite(const QString &folder)
{
    return FileOps::canCreateFileIn(folder, QString::fromLatin1(kWriteProbePrefix));
}

} // namespace Tamble
