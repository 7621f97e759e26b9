#pragma once

#include "store/preset_store.h"
#include "store/preset_transfer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

namespace Tamble {


// One import of a preset file the user chose: the file is read, its document decoded and its
// presets prepared for the store on a pool thread, with progress; the main thread makes the presets,
// a pool thread writes them to the store file in one write, and the main thread lists them once
// they are in. One import at a time; main thread.
class PresetImport : public QObject
{
    Q_OBJECT
public:
    using Result = std::expected<PresetTransfer::Decoded, PresetTransfer::Failure>;

    explicit PresetImport(PresetStore &store, QObject *parent = nullptr);
    // A reading still under way is asked to stop; its result is dropped.
    ~PresetImport() override;

    // Starts importing the file; `done` hears the result on the main thread. False, and nothing
    // started, while another import runs.
    bool start(const QString &path, std::function<void(const Result &)> done);
    bool isRunning() const { return m_running; }
    // 0 to 1 while running.
    double progress() const { return m_progress; }

Q_SIGNALS:
    void runningChanged();
    void progressChanged();

private:
    struct Shared
    {
        std::stop_source stop;
        std::atomic<int> reported{-1}; // the last progress step posted, in thousandths
    };
    void setProgress(double progress);
    void finish(const std::expected<PresetStore::PreparedImport, PresetTransfer::Failure> &prepared);
    void finished(const Result &result);

    PresetStore *m_store;
    std::shared_ptr<Shared> m_shared;
    std::function<void(const Result &)> m_done;
    bool m_running = false;
    double m_progress = 0;
};

} // namespace Tamble
