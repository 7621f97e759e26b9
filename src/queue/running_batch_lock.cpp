/*
 * Signals a running batch through flock() on a file whose content is never used. The kernel drops
 * the lock when the process ends, even by a crash, so a leftover file does not count as a running
 * batch.
 */
#include "queue/running_batch_lock.h"

#include "queue/queue_model.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Tamble {
namespace {

// O_CLOEXEC keeps programs started from here from inheriting the descriptor, and the lock with it.
int openLockFile()
{
    const QString path = RunningBatchLock::lockPath();
    QDir().mkpath(QFileInfo(path).path());
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

QString RunningBatchLock::lockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("tamble-running-batch.lock"));
}

bool RunningBatchLock::hold()
{
    if (m_fd >= 0)
        return true;
    const int fd = openLockFile();
    if (fd < 0)
        return false;
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the caller.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void RunningBatchLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

void RunningBatchLock::followRuns(QueueModel &queue)
{
    // The connection's lambda owns the lock, so destroying the queue also releases it.
    auto lock = std::make_shared<RunningBatchLock>();
    QObject::connect(&queue, &QueueModel::phaseChanged, &queue, [lock, model = &queue] {
        if (model->phase().isRunning())
            lock->hold();
        else
            lock->release();
    });
}

bool RunningBatchLock::isHeldByAnyone()
{
    const int fd = openLockFile();
    if (fd < 0)
        return false;
    // flock() belongs to the opened file, so this fresh descriptor conflicts even with a lock of
    // this same process. Any other error counts as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace Tamble
