#include "platform/single_instance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace Tamble {
namespace {

// A hand-off names files, never more than this.
constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;
constexpr int kTimeoutMs = 3000;

} // namespace

SingleInstance::SingleInstance(const QString &name, const QString &runtimeFolder, QObject *parent)
    : QObject(parent)
{
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_socketPath = QDir(folder).filePath(name + QStringLiteral(".instance"));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOff(const QList<QUrl> &files) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    QJsonArray paths;
    for (const QUrl &url : files) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    socket.write(QJsonDocument(paths).toJson(QJsonDocument::Compact));
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        // A socket left by a program that ended without closing it: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            delete server;
            return false;
        }
        QLocalServer::removeServer(m_socketPath);
        if (!server->listen(m_socketPath)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > kMaxMessageBytes)
                    socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                QList<QUrl> files;
                bool valid = buffer->size() <= kMaxMessageBytes;
                const QJsonDocument document = valid ? QJsonDocument::fromJson(*buffer) : QJsonDocument();
                for (const QJsonValue &value : document.array()) {
                    const QString path = value.toString();
                    // Only absolute paths: a relative one would be read against our own folder.
                    if (!path.isEmpty() && QDir::isAbsolutePath(path))
                        files.append(QUrl::fromLocalFile(QDir::cleanPath(path)));
                }
                delete buffer;
                socket->deleteLater();
                if (valid && document.isArray())
                    Q_EMIT filesOpened(files);
            });
        }
    });
    return true;
}

} // namespace Tamble
