#include "engine/leftover_sweep.h"

#include "engine/output_packager.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace Tamble {
namespace {

const QString kPrefix = QStringLiteral(".tamble-");

// The entry's modification time, not following a link; none when it cannot be read.
std::optional<QDateTime> modificationDate(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool removeEntry(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

bool isLeftoverTemporary(const QString &name)
{
    return name.startsWith(kPrefix) && name.indexOf(QLatin1String(".tmp"), kPrefix.size()) >= 0;
}

void sweepLeftoverTemporaries(ConversionHistory &history, int limit)
{
    QSet<QString> folders;
    const QList<HistoryBatch> batches = history.batches();
    for (const HistoryBatch &batch : batches.mid(0, limit)) {
        for (const ConversionRecord *record : batch.records) {
            for (const QString &path : record->outputPaths())
                folders.insert(QFileInfo(path).path());
        }
    }

    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-kLeftoverAgeSeconds);
    folders.unite(OutputPackager::recoverUnfinished(cutoff));

    for (const QString &folder : std::as_const(folders)) {
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (!isLeftoverTemporary(name))
                continue;
            const QString path = QDir(folder).filePath(name);
            const auto modified = modificationDate(path);
            if (!modified || *modified >= cutoff)
                continue;
            if (removeEntry(path))
                qCInfo(Log::convert).noquote()
                    << QStringLiteral("Removed a leftover temporary: %1").arg(Log::privateArg(Log::convert(), name));
        }
    }
}

} // namespace Tamble
