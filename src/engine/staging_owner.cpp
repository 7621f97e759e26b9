#include "engine/staging_owner.h"

#include "engine/output_placement.h"

#include "platform/file_name.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace Tamble::StagingOwner {
namespace {

// The first 8 characters of this boot's identifier, which differs after every restart.
QString bootID()
{
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("noboot00");
        const QString text = QString::fromLatin1(file.readAll()).trimmed().remove(u'-');
        return text.size() >= 8 ? text.left(8).toLower() : QStringLiteral("noboot00");
    }();
    return id;
}

// A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which tells a
// process from a later one that got the same id.
std::optional<qulonglong> startTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    // The command name in parentheses may hold spaces; the fields after it are plain.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 3 (the state) is the first after the name; field 22 is 19 further.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields.at(19).toULongLong(&ok);
    return ok ? std::optional(ticks) : std::nullopt;
}

QString registryFolder()
{
    // Beside the pasted images: the same for the window and the command line of every build.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tamble/Staging");
}

const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-z]{8})-([0-9]{1,10})-([0-9]{1,20})$"));
    return pattern;
}

struct Noted
{
    std::mutex lock;
    QSet<QString> folders;
};

Noted &noted()
{
    static Noted instance;
    return instance;
}

} // namespace

QString token()
{
    static const QString mark = QStringLiteral("%1-%2-%3")
                                    .arg(bootID())
                                    .arg(qint64(::getpid()))
                                    .arg(startTicks(::getpid()).value_or(0));
    return mark;
}

QString stagingName(const QString &extension)
{
    QString name = QStringLiteral(".tamble-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'~'
                   + token() + QStringLiteral(".tmp");
    // The extension only shows what the file will be; a name too long for it goes without.
    const qsizetype bytes = FileName::encode(name).size() + 1 + FileName::encode(extension).size();
    if (!extension.isEmpty() && bytes <= kMaxFileNameBytes)
        name += u'.' + extension;
    return name;
}

std::optional<QString> tokenOf(const QString &name)
{
    if (!name.startsWith(QLatin1String(".tamble-")))
        return std::nullopt;
    const qsizetype tilde = name.indexOf(u'~');
    const qsizetype tmp = name.indexOf(QLatin1String(".tmp"), tilde + 1);
    if (tilde < 0 || tmp < 0)
        return std::nullopt;
    const QString mark = name.mid(tilde + 1, tmp - tilde - 1);
    if (!tokenPattern().match(mark).hasMatch())
        return std::nullopt;
    return mark;
}

Liveness liveness(const QString &mark)
{
    const auto match = tokenPattern().match(mark);
    if (!match.hasMatch() || match.captured(1) != bootID())
        return Liveness::unknown;
    const qint64 pid = match.captured(2).toLongLong();
    if (pid <= 0)
        return Liveness::unknown;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Liveness::dead;
    const auto ticks = startTicks(pid);
    if (!ticks)
        return Liveness::unknown;
    return QString::number(*ticks) == match.captured(3) ? Liveness::alive : Liveness::dead;
}

bool isGone(const QString &mark)
{
    if (!tokenPattern().match(mark).hasMatch())
        return false;
    return !mark.startsWith(bootID()) || liveness(mark) == Liveness::dead;
}

void noteFolder(const QString &folder)
{
    Noted &state = noted();
    std::lock_guard locker(state.lock);
    if (state.folders.contains(folder))
        return;
    state.folders.insert(folder);
    const QString registry = registryFolder();
    QDir().mkpath(registry);
    QFile file(registry + u'/' + token());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(FileName::encode(folder) + '\n');
}

QList<DeadRun> deadRuns()
{
    QList<DeadRun> runs;
    const QDir registry(registryFolder());
    for (const QString &mark : registry.entryList(QDir::Files)) {
        if (!tokenPattern().match(mark).hasMatch())
            continue;
        // Another boot's processes are gone too: this registry lives on this machine only.
        if (!isGone(mark))
            continue;
        QFile file(registry.filePath(mark));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        DeadRun run{mark, {}};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                run.folders.append(FileName::decode(line));
        }
        runs.append(run);
    }
    return runs;
}

void forget(const QString &mark)
{
    if (tokenPattern().match(mark).hasMatch())
        QFile::remove(registryFolder() + u'/' + mark);
}

void forgetOwn()
{
    Noted &state = noted();
    std::lock_guard locker(state.lock);
    state.folders.clear();
    QFile::remove(registryFolder() + u'/' + token());
}

} // namespace Tamble::StagingOwner
