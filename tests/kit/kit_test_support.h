#pragma once

#include "kit/app_config.h"
#include "kit/test_http_server.h"
#include "support/test_support.h"

#include <QFuture>

namespace LarkmoorKit::Testing {

// A configuration that points the kit at a local server, under a bundle identifier of the test's
// own so that files of different tests never meet.
inline AppConfig testConfig(const QUrl &baseUrl, const QString &bundleId = QStringLiteral("com.example.kittest"))
{
    AppConfig config;
    config.slug = QStringLiteral("tamble");
    config.bundleId = bundleId;
    config.appName = QStringLiteral("Tamble");
    config.version = QStringLiteral("2.1");
    config.build = QStringLiteral("57");
    config.supportEmail = QStringLiteral("support@example.com");
    config.backendBaseURL = baseUrl;
    config.channel = DistributionChannel::direct;
    return config;
}

// Waits for a future while the calling thread's events run (continuations bound to this thread
// need them); false when it did not finish in time.
template <typename T>
bool finishes(const QFuture<T> &future, int timeoutMs = 5000)
{
    return Tamble::Testing::waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

} // namespace LarkmoorKit::Testing
