#include "engine/leftover_sweep.h"

#include "engine/output_packager.h"
#include "platform/log.h"
#include "store/record_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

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

void sweepFolders(const QStringList &outputPaths)
{
    QSet<QString> folders;
    for (const QString &path : outputPaths)
        folders.insert(QFileInfo(path).path());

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

} // namespace

bool isLeftoverTemporary(const QString &name)
{
    return name.startsWith(kPrefix) && name.indexOf(QLatin1String(".tmp"), kPrefix.size()) >= 0;
}

void sweepLeftoverTemporaries(ConversionHistory &history, int limit)
{
    ModelContext &context = history.context();
    context.settleWrites();
    QSqlDatabase database = context.database();
    sweepFolders(ModelContext::newestOutputPaths(database, limit).value_or(QStringList()));
}

QFuture<void> startLeftoverSweep(ConversionHistory &history, int limit)
{
    ModelContext &context = history.context();
    if (const std::optional<QString> file = context.filePath()) {
        return QtConcurrent::run([file = *file, limit] {
            QStringList paths;
            const auto read = withStoreConnection(file, [&](QSqlDatabase &database) -> std::expected<void, StoreError> {
                auto found = ModelContext::newestOutputPaths(database, limit);
                if (!found)
                    return std::unexpected(found.error());
                paths = *found;
                return {};
            });
            if (!read)
                qCWarning(Log::history).noquote()
                    << QStringLiteral("The leftover sweep could not read the history: %1").arg(read.error().description);
            sweepFolders(paths);
        });
    }
    QSqlDatabase database = context.database();
    return QtConcurrent::run(sweepFolders, ModelContext::newestOutputPaths(database, limit).value_or(QStringList()));
}

} // namespace Tamble
