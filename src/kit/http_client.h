#pragma once

#include "kit/app_config.h"
#include "platform/enum_names.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QUrl>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace LarkmoorKit {

// Why a request produced no HTTP answer. The log lines print the case name.
enum class HTTPError { transport, invalidResponse };

} // namespace LarkmoorKit

template <>
struct Tamble::EnumNames<LarkmoorKit::HTTPError>
{
    static constexpr std::array<std::pair<LarkmoorKit::HTTPError, const char *>, 2> cases{{
        {LarkmoorKit::HTTPError::transport, "transport"},
        {LarkmoorKit::HTTPError::invalidResponse, "invalidResponse"},
    }};
};

namespace LarkmoorKit {

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request as a caller builds it. A new request waits 60 s, as the platform's default does.
struct HTTPRequest
{
    QUrl url;
    QByteArray method = "GET";
    HTTPHeaders headers;
    QByteArray body;
    double timeoutSeconds = 60;

    // Sets a header, replacing every value of the same name (names compare without case).
    void setHeader(const QByteArray &name, const QByteArray &value);

    bool operator==(const HTTPRequest &) const = default;
};

// Any HTTP answer, whatever its status.
struct HTTPResponse
{
    int statusCode = 0;
    HTTPHeaders headers;
    QByteArray body;

    // A header by name, compared without case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    bool operator==(const HTTPResponse &) const = default;
};

using HTTPResult = std::expected<HTTPResponse, HTTPError>;

// The process's shared transport: one network thread with one access manager, which carries the
// requests of every kit service concurrently. Requests may be made from any thread.
class NetworkSession
{
public:
    static std::shared_ptr<NetworkSession> shared();

    NetworkSession();
    ~NetworkSession();
    NetworkSession(const NetworkSession &) = delete;
    NetworkSession &operator=(const NetworkSession &) = delete;

    // Sends the request as it is. The future always ends with one result; a stop request aborts
    // the transfer, which then ends as a transport failure.
    QFuture<HTTPResult> perform(const HTTPRequest &request, std::stop_token stop = {});

    // Stops the network thread; later requests fail at once. Runs when the application object goes.
    void shutdown();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The one way the kit talks to the maker's web service: adds the kit's user agent, shortens the
// platform's default time-out and reduces every failure below HTTP to HTTPError. Status codes are
// the caller's to judge.
struct HTTPClient
{
    std::shared_ptr<NetworkSession> session;
    QString userAgent;

    HTTPClient(std::shared_ptr<NetworkSession> session, QString userAgent);
    // The shared session with the kit's user agent for the application.
    explicit HTTPClient(const AppConfig &config);

    // "<appName>/<version> (build <build>; LarkmoorKit)", with the raw marketing version.
    static QString userAgentFor(const AppConfig &config);

    // The request as it goes out: the kit's "User-Agent" in place of any other, and the platform's
    // default 60 s wait cut to 15 s (any other wait is kept).
    HTTPRequest prepared(HTTPRequest request) const;
    QFuture<HTTPResult> send(const HTTPRequest &request, std::stop_token stop = {}) const;
};

// The result of a finished future; a future that was cancelled counts as a transport failure.
HTTPResult resultOf(QFuture<HTTPResult> future);

} // namespace LarkmoorKit
