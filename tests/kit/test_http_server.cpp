/*
 * Answers HTTP requests from scripted replies on a thread of its own and records what was asked.
 * The worker object lives on that thread, collects bytes for each socket, cuts complete requests
 * out of them and replies. The public methods run on the test's thread and share the scripts, the
 * serving counts and the recorded requests with the worker under one mutex. The constructor
 * returns after the port is known, so the base address can be used at once.
 */
#include "kit/test_http_server.h"

#include "support/test_support.h"

#include <QHash>
#include <QPointer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace LarkmoorKit::Testing {

// The lock guards scripts, served and recorded, which both threads use. The server and the buffers
// belong to the server's thread and need no lock.
struct TestHttpServer::Worker : QObject
{
    QTcpServer server;
    mutable QMutex lock;
    QHash<QByteArray, QList<Reply>> scripts;
    QHash<QByteArray, int> served;
    QList<Request> recorded;
    QHash<QTcpSocket *, QByteArray> buffers;

    Worker()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Makes the socket a child of the worker, which is how the destructor finds those
                // still open.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    ~Worker() override
    {
        // Sockets still open would report their disconnection into members already gone.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            socket->disconnect();
            delete socket;
        }
    }

    void read(QTcpSocket *socket)
    {
        // A request may arrive in several pieces, so the bytes stay here between calls until one
        // is complete.
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Skips a line without a colon or with an empty name.
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". With the header end at 100 and a length of 20,
            // the request is complete at 124 bytes; with fewer, the next read continues.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            answer(socket, request);
        }
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        Reply reply;
        bool scripted = false;
        {
            QMutexLocker locker(&lock);
            recorded.append(request);
            const QByteArray path = request.path.split('?').value(0);
            const auto it = scripts.constFind(path);
            if (it != scripts.cend() && !it->isEmpty()) {
                // The last reply repeats: with two replies, the counts 0, 1, 2 give the indexes 0,
                // 1, 1.
                const int index = std::min<int>(served[path]++, int(it->size()) - 1);
                reply = it->at(index);
                scripted = true;
            }
        }
        if (!scripted)
            reply.status = 404;
        // The request is already recorded; the socket stays open without an answer.
        if (reply.hang)
            return;
        // The reply is copied because a delayed send runs after this method has returned, and the
        // pointer turns null if the client's socket is deleted meanwhile.
        auto send = [socket = QPointer<QTcpSocket>(socket), reply] {
            if (!socket)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n";
            for (const auto &[name, value] : reply.headers)
                out += name + ": " + value + "\r\n";
            out += "\r\n" + reply.body;
            socket->write(out);
            // Closes after the pending bytes are written, so the body is not cut off.
            socket->disconnectFromHost();
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
    }
};

std::optional<QByteArray> TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QJsonObject TestHttpServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

TestHttpServer::TestHttpServer()
{
    m_worker = new Worker;
    m_worker->moveToThread(&m_thread);
    // The server is a member and not a child of the worker, so it does not move along with it.
    m_worker->server.moveToThread(&m_thread);
    m_thread.start();
    // Listening has to happen on the server's thread. The blocking call makes the constructor wait
    // until the port is set.
    QMetaObject::invokeMethod(m_worker, [this] {
        m_worker->server.listen(QHostAddress::LocalHost, 0);
        m_port = m_worker->server.serverPort();
    }, Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer()
{
    // Deferred deletions run when the thread finishes.
    m_worker->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl TestHttpServer::url(const QString &path) const
{
    QUrl url = baseUrl();
    url.setPath(path);
    return url;
}

void TestHttpServer::route(const QByteArray &path, QList<Reply> replies)
{
    QMutexLocker locker(&m_worker->lock);
    m_worker->scripts.insert(path, std::move(replies));
    // Forgets the old count, so a new script starts at its first reply.
    m_worker->served.remove(path);
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker locker(&m_worker->lock);
    return m_worker->recorded;
}

QList<TestHttpServer::Request> TestHttpServer::requests(const QByteArray &path) const
{
    QList<Request> out;
    // Works on a copy and takes no lock here, because requests() locks the mutex itself and it is
    // not recursive. The query is ignored: "/a?x=1" counts for "/a".
    for (const Request &request : requests()) {
        if (request.path.split('?').value(0) == path)
            out.append(request);
    }
    return out;
}

bool TestHttpServer::waitForRequests(int count, const QByteArray &path, int timeoutMs) const
{
    return Tamble::Testing::waitUntil(
        [&] { return (path.isEmpty() ? requests() : requests(path)).size() >= count; }, timeoutMs);
}

} // namespace LarkmoorKit::Testing
