#pragma once

#include "shared/preset_manifest.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace Tamble {

class PresetStore;

// Keeps "presets.json" in the shared folder in step with the presets while the program's window is
// up: the shell starts it when it installs the window and stops it (then removes the manifest) when
// it tears the window down. Main thread.
class PresetManifestWriter : public QObject
{
    Q_OBJECT
public:
    static PresetManifestWriter &shared();
    explicit PresetManifestWriter(QObject *parent = nullptr);

    // Writes the manifest now, after every change of the store's presets and when the interface's
    // language changes; a second start while running does nothing. The shared store when none is
    // given.
    void start(PresetStore *store = nullptr);
    // Ends the updates; the manifest stays until the caller removes it (`removePresetManifest`).
    void stop();
    bool isRunning() const { return m_running; }

    // Publishes the store's manifest while running.
    void writeManifest(PresetStore &store);

    // What the store publishes: every format target, kind by kind, then the presets chosen for
    // the menu in list order, at most eight (more are cut and the cut logged).
    static QList<PresetManifest::Entry> entries(PresetStore &store);

    // Called after each manifest that reached the disk. By default it asks the file-manager helper,
    // when one is installed beside the program, to rewrite the context-menu files it installed from
    // the new manifest (it leaves a desktop without them alone).
    void setAfterWrite(std::function<void()> afterWrite) { m_afterWrite = std::move(afterWrite); }
    static void refreshFileManagerMenus();
    // Asks the helper to make the menus' next answer ready without rewriting their files: the
    // program has just written them itself.
    static void prepareFileManagerMenus();

private:
    std::function<void()> m_afterWrite = &PresetManifestWriter::refreshFileManagerMenus;
    bool m_running = false;
    QPointer<PresetStore> m_store;
    QMetaObject::Connection m_subscription;
    QMetaObject::Connection m_languageSubscription;
};

} // namespace Tamble
