#include "store/preset_import.h"

#include "store/preset_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace Tamble {
namespace {

// The shares of the whole import: reading the file, decoding its entries, preparing them for the
// store (their folders, their recipes as stored, their names); adding them is the rest.
constexpr double kReadShare = 0.2;
constexpr double kDecodeShare = 0.4;
constexpr double kPrepareShare = 0.35;

} // namespace

PresetImport::PresetImport(PresetStore &store, QObject *parent) : QObject(parent), m_store(&store) {}

PresetImport::~PresetImport()
{
    if (m_shared)
        m_shared->stop.request_stop();
}

bool PresetImport::start(const QString &path, std::function<void(const Result &)> done)
{
    if (m_running)
        return false;
    m_running = true;
    m_done = std::move(done);
    m_shared = std::make_shared<Shared>();
    setProgress(0);
    Q_EMIT runningChanged();

    QPointer<PresetImport> self(this);
    const std::shared_ptr<Shared> shared = m_shared;
    // Everything the pool thread hands back goes through the application object, on the main
    // thread, where `self` is checked before use.
    const auto post = [self](auto call) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, call = std::move(call)]() mutable {
            if (self)
                call(*self);
        }, Qt::QueuedConnection);
    };
    const auto report = [shared, post](double progress) {
        // Posted only when the bar would move visibly.
        const int step = int(progress * 1000);
        if (step - shared->reported.load() < 5 && step < 1000)
            return;
        shared->reported.store(step);
        post([shared, progress](PresetImport &import) {
            if (import.m_shared == shared)
                import.setProgress(progress);
        });
    };
    QThreadPool::globalInstance()->start([path, shared, post, report] {
        const std::stop_token stop = shared->stop.get_token();
        std::expected<PresetStore::PreparedImport, PresetTransfer::Failure> prepared =
            std::unexpected(PresetTransfer::Failure::unreadable());
        {
            std::expected<PresetTransfer::Document, PresetTransfer::Failure> document =
                std::unexpected(PresetTransfer::Failure::unreadable());
            const auto bytes = PresetTransfer::readFile(path, [&](double p) { report(p * kReadShare); }, stop);
            if (bytes)
                document = PresetTransfer::read(*bytes, [&](double p) { report(kReadShare + p * kDecodeShare); }, stop);
            else
                document = std::unexpected(bytes.error());
            // Everything of the adding that needs no store is done here, so that the window's
            // thread is left only the store's own part.
            if (document) {
                prepared = PresetStore::prepareImport(
                    *document, [&](double p) { report(kReadShare + kDecodeShare + p * kPrepareShare); }, stop);
                if (stop.stop_requested())
                    prepared = std::unexpected(PresetTransfer::Failure::cancelled());
            } else {
                prepared = std::unexpected(document.error());
            }
        }
        post([shared, prepared = std::move(prepared)](PresetImport &import) {
            if (import.m_shared == shared)
                import.finish(prepared);
        });
    });
    return true;
}

void PresetImport::finish(const std::expected<PresetStore::PreparedImport, PresetTransfer::Failure> &prepared)
{
    m_shared.reset();
    if (!prepared) {
        finished(std::unexpected(prepared.error()));
        return;
    }
    // The store's write runs off this thread too; the import runs until it has landed, its
    // preparing done.
    setProgress(kReadShare + kDecodeShare + kPrepareShare);
    QPointer<PresetImport> self(this);
    m_store->importPreparedInBackground(*prepared, [self](const Result &result) {
        if (self)
            self->finished(result);
    });
}

void PresetImport::finished(const Result &result)
{
    m_running = false;
    setProgress(1);
    Q_EMIT runningChanged();
    if (const auto done = std::exchange(m_done, {}))
        done(result);
}

void PresetImport::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

} // namespace Tamble
