#pragma once

#include "kit/app_config.h"
#include "kit/crash_payload.h"
#include "kit/http_client.h"

#include <QFuture>

#include <memory>

namespace LarkmoorKit {

// Owns the folder of stored crash reports, writes reports into it and posts them to
// "<service>/api/crashes" on a later launch.
class CrashUploader
{
public:
    // Creates the folder "<kit folder>/crashes"; a failure to create it is ignored.
    explicit CrashUploader(const AppConfig &config);

    static QString queueFolder(const QString &bundleId);

    QString queueDir() const { return m_queueDir; }

    // Stores one report atomically as "<occurredAt>-<UUID>.json". Never fails outward.
    void persist(const CrashPayload &payload) const;
    // Posts every entry of the folder once, one at a time; a 2xx or 400 answer removes it.
    QFuture<void> flush() const;
    // The same, on the calling thread.
    void flushNow() const;

private:
    QUrl m_endpoint;
    QString m_queueDir;
    QString m_stagingDir;
    HTTPClient m_http;
};

// Turns a fatal signal (SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS) or an uncaught C++ exception
// into one stored crash report. The signal handler writes with async-signal-safe calls only, into
// buffers and a scratch file prepared at installation; so the identity values it writes, the
// install identity included, are those read at installation, and the loaded images it lists are
// those listed last (at installation, whenever the program loads or lets go of a library, and on
// `refreshLoadedImages`). SIGPIPE is no crash: the program ignores it, and a write to a closed pipe
// or socket fails as that write's error.
class CrashReporter
{
public:
    // Creates the reporter, makes it the installed one, takes the launch snapshot, installs the
    // handlers (replacing earlier ones) and starts the flush of reports from earlier launches.
    static void install(const AppConfig &config);
    // The installed reporter, or none before installation.
    static std::shared_ptr<CrashReporter> installed();
    // Lists the loaded images again for the signal handler. Any thread.
    static void refreshLoadedImages();

    CrashReporter(const AppConfig &config);

    const AppConfig &config() const { return m_config; }
    const CrashUploader &uploader() const { return m_uploader; }

    QFuture<void> flushPending() const { return m_uploader.flush(); }

    // The report of an uncaught exception, as the terminate handler makes it (exposed for tests).
    CrashPayload exceptionReport(const QString &name, const QString &reason, const QStringList &frames,
                                 const QList<quint64> &returnAddresses) const;

private:
    AppConfig m_config;
    CrashUploader m_uploader;
    QString m_installId;
};

} // namespace LarkmoorKit
