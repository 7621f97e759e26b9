#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace Tamble::Testing {

// Collects every log message while it lives (installed as the process's message handler), so a
// test can check what was logged, in which category and at which level.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Message> messages() const;
    // The texts logged in `category` at `type`, in order.
    QStringList texts(const QString &category, QtMsgType type) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable QMutex m_lock;
    QList<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace Tamble::Testing
