#include "support/test_support.h"

#include <QDir>
#include <QThread>

namespace Tamble::Testing {

QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(TAMBLE_FIXTURES_DIR)).filePath(relative);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace Tamble::Testing
