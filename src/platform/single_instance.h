#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

namespace Tamble {

// One running program per user: the first start listens on a socket in the user's runtime folder
// (readable only by the user); a later start hands its files to it and exits. Main thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The socket "<runtime folder>/<name>.instance"; the runtime folder is the system's unless given.
    explicit SingleInstance(const QString &name, const QString &runtimeFolder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_socketPath; }

    // Hands the files (an empty list only brings the running program forward) to a running
    // program; true when one took them.
    bool handOff(const QList<QUrl> &files) const;
    // Becomes the running program; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    // Another start handed these local files over (possibly none: it asked for the window).
    void filesOpened(const QList<QUrl> &files);

private:
    void readConnection();

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

} // namespace Tamble
