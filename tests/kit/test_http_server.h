#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace LarkmoorKit::Testing {

// A small HTTP/1.1 server on 127.0.0.1 with a thread of its own, so tests may block while it
// answers. Each path answers from a script; every request is recorded.
class TestHttpServer
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QByteArray path; // with the query
        Headers headers;
        QByteArray body;

        std::optional<QByteArray> header(const QByteArray &name) const;
        QJsonObject json() const;
    };

    struct Reply
    {
        Reply(int status = 200, QByteArray body = {}, Headers headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers))
        {
        }
        // A reply that never comes.
        static Reply hanging()
        {
            Reply reply;
            reply.hang = true;
            return reply;
        }

        int status = 200;
        QByteArray body;
        Headers headers;
        bool hang = false;
        int delayMs = 0;
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    QUrl url(const QString &path) const;

    // Answers of a path, in turn; the last one repeats. A path without a script answers 404.
    void route(const QByteArray &path, QList<Reply> replies);
    void route(const QByteArray &path, Reply reply) { route(path, QList<Reply>{std::move(reply)}); }

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &path) const;
    // Runs the calling thread's events until `count` requests to `path` (any path when empty) arrived.
    bool waitForRequests(int count, const QByteArray &path = {}, int timeoutMs = Tamble::Testing::kStateWaitMs) const;

private:
    struct Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace LarkmoorKit::Testing
