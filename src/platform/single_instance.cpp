#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>
#include <utility>

namespace Tamble {
namespace {

// A hand-off names files, never more than this.
constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;
// The running program's answer once it has taken a hand-off.
constexpr char kTaken[] = "taken\n";

QList<QUrl> filesOf(const QByteArray &message, bool *valid)
{
    QList<QUrl> files;
    const QJsonDocument document = message.size() <= kMaxMessageBytes ? QJsonDocument::fromJson(message) : QJsonDocument();
    *valid = document.isArray();
    for (const QJsonValue &value : document.array()) {
        const QString path = value.toString();
        // Only absolute paths: a relative one would be read against our own folder.
        if (!path.isEmpty() && QDir::isAbsolutePath(path))
            files.append(QUrl::fromLocalFile(QDir::cleanPath(path)));
    }
    return files;
}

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

SingleInstance::HandOff SingleInstance::handOff(const QList<QUrl> &files, std::chrono::milliseconds wait) const
{
    QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        // Nobody listens (or a program that ended left its socket): this start runs the program.
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return HandOff::nobodyRuns;
        return HandOff::notResponding;
    }
    QJsonArray paths;
    for (const QUrl &url : files) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // Compact JSON holds no line break: the line ends the message.
    socket.write(QJsonDocument(paths).toJson(QJsonDocument::Compact) + '\n');
    // The kernel takes a connection for a program whose event loop is stuck, so only its answer
    // tells that it took the files.
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), 100)));
        else if (!socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)))
                 && socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        answer.append(socket.readAll());
    }
    socket.abort();
    return answer == kTaken ? HandOff::delivered : HandOff::notResponding;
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
            auto buffer = std::make_shared<QByteArray>();
            auto taken = std::make_shared<bool>(false);
            // One message: up to its line break, or (from an older start) up to the disconnection.
            const auto take = [this, socket, buffer, taken](bool answer) {
                if (std::exchange(*taken, true))
                    return;
                const qsizetype end = buffer->indexOf('\n');
                bool valid = false;
                const QList<QUrl> files = filesOf(end < 0 ? *buffer : buffer->left(end), &valid);
                buffer->clear();
                // The answer goes first: acting on the files can take long (the window is made the
                // first time it is asked for), and the other start waits only a little while.
                if (answer && valid) {
                    socket->write(kTaken);
                    socket->flush();
                }
                socket->disconnectFromServer();
                if (valid)
                    Q_EMIT filesOpened(files);
            };
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, taken, take] {
                if (*taken) {
                    socket->readAll();
                    return;
                }
                buffer->append(socket->readAll());
                if (buffer->size() > kMaxMessageBytes)
                    socket->abort();
                else if (buffer->contains('\n'))
                    take(true);
            });
            connect(socket, &QLocalSocket::disconnected, this, [socket, buffer, taken, take] {
                if (!*taken) {
                    buffer->append(socket->readAll());
                    if (buffer->size() <= kMaxMessageBytes)
                        take(false);
                }
                socket->deleteLater();
            });
        }
    });
    return true;
}

} // namespace Tamble
