#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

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

    enum class HandOff {
        delivered,     // the running program took the files and said so
        nobodyRuns,    // no program listens: this one may become the running program
        notResponding, // a program listens but did not answer in time
    };
    // Hands the files (an empty list only brings the running program forward) to a running
    // program and waits at most `wait` for its answer, which it gives once its event loop has
    // taken them. The default is long enough for a program drawing its window on a machine its
    // own conversions keep busy: only a program that is stuck takes longer.
    HandOff handOff(const QList<QUrl> &files, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // Becomes the running program; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    // Another start handed these local files over (possibly none: it asked for the window).
    void filesOpened(const QList<QUrl> &files);

private:

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

} // namespace Tamble
