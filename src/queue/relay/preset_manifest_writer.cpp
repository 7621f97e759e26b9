/*
 * Turns the format targets and the chosen presets into manifest entries and publishes them
 * whenever the store or the language changes. Starting writes once and connects two signals, whose
 * handlers lead back to the same write. A write that succeeds runs the after-write hook, which by
 * default starts the helper program as a separate process. Stopping breaks both connections and
 * lets go of the store.
 */
#include "queue/relay/preset_manifest_writer.h"

#include "platform/localization.h"
#include "pipelines/image/image_library.h"
#include "platform/log.h"
#include "queue/relay/container_relay.h"
#include "recipes/format_targets.h"
#include "shared/app_group.h"
#include "store/preset.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace Tamble {
namespace {

// A QSet has no fixed order, even between runs, so the names are sorted to give the same preset
// the same entry each time.
QStringList sortedKindNames(const QSet<InputKind> &kinds)
{
    QStringList names;
    for (InputKind kind : kinds)
        names.append(name(kind));
    std::sort(names.begin(), names.end());
    return names;
}

// The kinds and source types come from decoding the preset's stored recipe, the id, name and
// symbol from the preset itself. Without source types in the recipe the entry keeps nullopt, which
// stays distinct from an empty list.
PresetManifest::Entry presetEntry(const Preset &preset)
{
    const ConvertRecipe recipe = decodeRecipe(preset.recipeRaw());
    PresetManifest::Entry entry{preset.id(), preset.name(), preset.symbolName(), sortedKindNames(recipe.appliesTo),
                                false, std::nullopt};
    if (recipe.sourceTypes) {
        QStringList types = recipe.sourceTypes->values();
        std::sort(types.begin(), types.end());
        entry.sourceTypes = types;
    }
    return entry;
}

} // namespace

PresetManifestWriter &PresetManifestWriter::shared()
{
    // Created on first use and never deleted, so it does not depend on the order in which statics
    // are destroyed at exit.
    static PresetManifestWriter *writer = new PresetManifestWriter;
    return *writer;
}

PresetManifestWriter::PresetManifestWriter(QObject *parent) : QObject(parent) {}

void PresetManifestWriter::start(PresetStore *store)
{
    // Without this, a second start would connect again and each change would be written twice.
    if (m_running)
        return;
    m_store = store ? store : &PresetStore::shared();
    // Set before the first write, since writeManifest() does nothing while this is false.
    m_running = true;
    writeManifest(*m_store);
    // `changed` comes after the store has published its new list, so each write sees the change.
    m_subscription = connect(m_store, &PresetStore::changed, this, [this] {
        // The pointer turns null when the store is destroyed, and the change is then passed over.
        if (m_store)
            writeManifest(*m_store);
    });
    // The format targets' names are in the interface's language; presets named by the user stay
    // as they are, so a new language need not change the store.
    m_languageSubscription = connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, [this] {
        if (m_store)
            writeManifest(*m_store);
    });
}

void PresetManifestWriter::stop()
{
    m_running = false;
    disconnect(m_subscription);
    disconnect(m_languageSubscription);
    m_subscription = {};
    m_languageSubscription = {};
    m_store = nullptr;
}

void PresetManifestWriter::writeManifest(PresetStore &store)
{
    if (!m_running)
        return;
    // The hook runs only after a successful write, so the helper is not asked to work from a
    // manifest that was not replaced. An empty hook is allowed and skipped.
    if (writePresetManifest(PresetManifest::kVersion, entries(store), appGroupContainer()) && m_afterWrite)
        m_afterWrite();
}

namespace {

// Looks for the helper beside the program, then in the neighbouring build folder, then on the
// PATH, and runs the first match with the one given command. Without a helper nothing happens.
void runFileManagerHelper(const QString &command)
{
    const QString name = QStringLiteral("tamble-finder-sync");
    QString helper;
    if (const QString here = QCoreApplication::applicationDirPath(); !here.isEmpty()) {
        // Installed side by side, or each in its own folder of the build tree.
        for (const QString &candidate : {QDir(here).filePath(name), QDir(here).filePath(QStringLiteral("../finder-extension/") + name)}) {
            if (QFileInfo(candidate).isExecutable()) {
                helper = QFileInfo(candidate).canonicalFilePath();
                break;
            }
        }
    }
    if (helper.isEmpty())
        helper = QStandardPaths::findExecutable(name);
    if (helper.isEmpty())
        return;
    // A detached process outlives this object, so the function returns without waiting and learns
    // only whether the start succeeded, not how the helper ended.
    QProcess process;
    process.setProgram(helper);
    process.setArguments({command});
    // The helper asks its own libvips which types it reads: with every module libvips has.
    process.setProcessEnvironment(ImageLibrary::environmentForPrograms());
    if (!process.startDetached())
        qCWarning(Log::finder, "Could not ask the file-manager helper to refresh its menus");
}

} // namespace

void PresetManifestWriter::refreshFileManagerMenus()
{
    runFileManagerHelper(QStringLiteral("refresh"));
}

void PresetManifestWriter::prepareFileManagerMenus()
{
    runFileManagerHelper(QStringLiteral("prepare"));
}

QList<PresetManifest::Entry> PresetManifestWriter::entries(PresetStore &store)
{
    QList<PresetManifest::Entry> presetEntries;
    for (const Preset *preset : store.presets()) {
        if (preset->showsInFinderMenu())
            presetEntries.append(presetEntry(*preset));
    }
    if (presetEntries.size() > PresetStore::kFinderMenuLimit) {
        const qsizetype dropped = presetEntries.size() - PresetStore::kFinderMenuLimit;
        // Only presets count towards the limit, and the tail is cut: of ten chosen presets the
        // last two go, while the format targets all stay.
        presetEntries.resize(PresetStore::kFinderMenuLimit);
        qCInfo(Log::finder).noquote() << QStringLiteral("Trimmed %1 preset(s) from the Finder manifest").arg(dropped);
    }

    QList<PresetManifest::Entry> out;
    for (InputKind kind : FormatTargets::kindsWithTargets()) {
        // A target carries just the kind it is listed under, and true where presetEntry() puts
        // false, which tells the two sorts of entry apart.
        for (const FormatTargetSpec &target : FormatTargets::targets(kind))
            out.append({target.id, target.name, target.symbolName, {name(kind)}, true, std::nullopt});
    }
    out.append(presetEntries);
    return out;
}

} // namespace Tamble
