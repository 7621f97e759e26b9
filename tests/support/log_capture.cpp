/*
 * Routes the process's Qt messages into the active capture through a static pointer, and hands out
 * copies taken under its lock, so that a test can go through them while other threads still log.
 */
#include "support/log_capture.h"

#include <QStringList>

namespace Tamble::Testing {
namespace {
LogCapture *g_active = nullptr;
}

LogCapture::LogCapture()
{
    // Set before the handler goes in, so the first message already finds its capture.
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!g_active)
        return;
    QMutexLocker locker(&g_active->m_lock);
    g_active->m_messages.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

QList<LogCapture::Message> LogCapture::messages() const
{
    QMutexLocker locker(&m_lock);
    return m_messages;
}

QStringList LogCapture::texts(const QString &category, QtMsgType type) const
{
    QStringList out;
    for (const Message &m : messages()) {
        if (m.category == category && m.type == type)
            out << m.text;
    }
    return out;
}

} // namespace Tamble::Testing
