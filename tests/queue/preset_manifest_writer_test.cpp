/*
 * Tests the writer that publishes format targets and menu presets as a JSON manifest in the app
 * group's folder. Starting it writes the file, and changes in the store or the interface language
 * write it again until it is stopped. The tests read the file back from disk, and often delete it
 * first so that a new write, or the lack of one, can be seen.
 */
#include "queue/relay/preset_manifest_writer.h"
#include "platform/localization.h"
#include "recipes/format_targets.h"
#include "shared/app_group.h"
#include "store/store_test_support.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::LogCapture;

namespace {

class PresetManifestWriterTest : public Tamble::Testing::StoreFixture
{
protected:
    void SetUp() override
    {
        open();
        // Only the presets a test marks are in the menu.
        for (Preset *preset : store().presets())
            preset->setShowsInFinderMenu(false);
        refresh();
        m_manifestPath = QDir(*appGroupContainer()).filePath(QStringLiteral("presets.json"));
        // The container is outside the test's control, so a manifest left there by an earlier run
        // must not be taken for this test's output.
        QFile::remove(m_manifestPath);
    }

    void TearDown() override
    {
        // The writer is stopped before the base class tears down, so it no longer follows the
        // store at that point.
        m_writer.stop();
        QFile::remove(m_manifestPath);
        StoreFixture::TearDown();
    }

    // Saves the changes made directly on presets, then loads the list anew, so that
    // store().presets() agrees with what was saved. Call it after addShown() and before starting
    // the writer.
    void refresh()
    {
        store().save();
        store().setPresets(store().fetchPresets());
    }

    // Adds a preset and marks it for the menu. The flag is set after the preset was added, so a
    // refresh() has to follow. A failed add throws from value() and ends the test.
    Preset *addShown(const QString &name, QSet<InputKind> kinds, std::optional<QSet<QString>> sourceTypes = {})
    {
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.appliesTo = std::move(kinds);
        recipe.sourceTypes = std::move(sourceTypes);
        Preset *preset = store().add(QUuid::createUuid(), name, QStringLiteral("star"), recipe).value();
        preset->setShowsInFinderMenu(true);
        return preset;
    }

    // Gives nothing both for a file that is absent and for one that does not decode, so a value
    // means a complete, readable manifest.
    std::optional<PresetManifest> published() const
    {
        QFile file(m_manifestPath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto manifest = PresetManifest::decode(file.readAll());
        return manifest ? std::optional(*manifest) : std::nullopt;
    }

    // Builds the expected leading part of each manifest: one entry per target, flagged as a
    // format, with a single kind and no source types. Names are read at the time of the call, so
    // they follow the current language.
    static QList<PresetManifest::Entry> formatEntries()
    {
        QList<PresetManifest::Entry> out;
        for (InputKind kind : FormatTargets::kindsWithTargets()) {
            for (const FormatTargetSpec &target : FormatTargets::targets(kind))
                out.append({target.id, target.name, target.symbolName, {name(kind)}, true, std::nullopt});
        }
        return out;
    }

    PresetManifestWriter m_writer;
    QString m_manifestPath;
};

} // namespace

TEST_F(PresetManifestWriterTest, PublishesEveryFormatTargetThenTheMenuPresetsInListOrder)
{
    // Kinds and source types are sets without an order of their own. The expected entry below
    // lists them sorted, image before pdf and com.adobe.pdf before public.heic, so the file does
    // not vary between runs.
    Preset *mixed = addShown(QStringLiteral("Mixed"), {InputKind::pdf, InputKind::image},
                             QSet<QString>{QStringLiteral("public.png"), QStringLiteral("public.heic"), QStringLiteral("com.adobe.pdf")});
    Preset *plain = addShown(QStringLiteral("Plain"), {InputKind::video});
    refresh();

    // The file is read straight after this call with no event loop in between, so start() has to
    // write before it returns.
    m_writer.start(&store());
    const auto manifest = published();
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version, 3);

    QList<PresetManifest::Entry> expected = formatEntries();
    // The limit of eight applies to menu presets; more than 20 entries here shows that it does not
    // cut the format targets.
    ASSERT_GT(expected.size(), 20) << "every kind's targets, uncapped";
    expected.append({mixed->id(), QStringLiteral("Mixed"), QStringLiteral("star"),
                     {QStringLiteral("image"), QStringLiteral("pdf")}, false,
                     QStringList{QStringLiteral("com.adobe.pdf"), QStringLiteral("public.heic"), QStringLiteral("public.png")}});
    expected.append({plain->id(), QStringLiteral("Plain"), QStringLiteral("star"), {QStringLiteral("video")}, false,
                     std::nullopt});
    EXPECT_EQ(manifest->presets, expected);

    QFile file(m_manifestPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are checked because a decoded entry cannot tell a missing member from an empty
    // one written out. Only the "Mixed" preset has source types, hence the count of 1.
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("sourceTypes"), 1) << "a preset without source types has no such member";
}

TEST_F(PresetManifestWriterTest, NineMenuPresetsArePublishedAsTheFirstEightAndTheCutIsLogged)
{
    QList<QUuid> ids;
    for (int i = 1; i <= 9; ++i)
        ids.append(addShown(QStringLiteral("P%1").arg(i), {InputKind::image})->id());
    refresh();

    LogCapture log;
    m_writer.start(&store());
    const auto manifest = published();
    ASSERT_TRUE(manifest.has_value());
    // Menu presets start at this index. With nine marked, positions formats + 0 to formats + 7
    // hold P1 to P8, and P9 is the one trimmed.
    const qsizetype formats = formatEntries().size();
    ASSERT_EQ(manifest->presets.size(), formats + 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(manifest->presets[formats + i].id, ids[i]);
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.finder"), QtInfoMsg),
              QStringList{QStringLiteral("Trimmed 1 preset(s) from the Finder manifest")});
}

TEST_F(PresetManifestWriterTest, FollowsEveryChangeWhileRunningAndNothingAfterItStops)
{
    Preset *shown = addShown(QStringLiteral("Before"), {InputKind::image});
    refresh();

    m_writer.start(&store());
    ASSERT_TRUE(QFile::exists(m_manifestPath));
    // Deleting the file makes a write by the second start visible; otherwise the old manifest
    // would hide it.
    QFile::remove(m_manifestPath);
    m_writer.start(&store());
    EXPECT_FALSE(QFile::exists(m_manifestPath)) << "a second start writes nothing";

    store().commit(PresetStore::Edit{QStringLiteral("After"), QStringLiteral("star"), true, shown->recipe()}, shown);
    auto manifest = published();
    ASSERT_TRUE(manifest.has_value());
    // Menu presets follow the format targets and this is the only one marked, so it is the last
    // entry.
    EXPECT_EQ(manifest->presets.last().name, QStringLiteral("After"));

    store().setShowsInFinderMenu(false, shown);
    manifest = published();
    ASSERT_TRUE(manifest.has_value());
    // With no preset left in the menu the manifest is still written, holding the format targets
    // alone.
    EXPECT_EQ(manifest->presets.size(), formatEntries().size());

    m_writer.stop();
    QFile::remove(m_manifestPath);
    store().setShowsInFinderMenu(true, shown);
    EXPECT_FALSE(QFile::exists(m_manifestPath)) << "no subscription outlives the stop";
    // A direct call is tried as well, since the check above covers only writes caused by store
    // changes.
    m_writer.writeManifest(store());
    EXPECT_FALSE(QFile::exists(m_manifestPath)) << "a stopped writer writes nothing";

    m_writer.start(&store());
    EXPECT_TRUE(QFile::exists(m_manifestPath)) << "and it can be started again";
}

// The file-manager helper rewrites its menu files from the manifest, so it is asked only once the
// new manifest is on disk, and not for a write that failed.
TEST_F(PresetManifestWriterTest, TheFileManagerMenusAreRefreshedAfterEachManifestOnDisk)
{
    QList<bool> manifestOnDisk;
    // The callback reads the manifest while it is being called, so each recorded value tells
    // whether the file was complete at that moment, not after the fact.
    m_writer.setAfterWrite([&] { manifestOnDisk.append(published().has_value()); });
    Preset *shown = addShown(QStringLiteral("Shown"), {InputKind::image});
    refresh();

    m_writer.start(&store());
    store().setShowsInFinderMenu(false, shown);
    // One call for the start and one for hiding the preset, both with a readable manifest in
    // place.
    EXPECT_EQ(manifestOnDisk, (QList<bool>{true, true}));

    // A folder in the manifest's place: the write fails and nobody is asked.
    QFile::remove(m_manifestPath);
    ASSERT_TRUE(QDir().mkdir(m_manifestPath));
    store().setShowsInFinderMenu(true, shown);
    EXPECT_EQ(manifestOnDisk.size(), 2);
    // The folder has to be removed here because QFile::remove() in TearDown does not delete
    // directories.
    QDir().rmdir(m_manifestPath);
}

// The format targets are published in the interface's language. A new language is published at
// once, also where no preset's name changes with it (the factory presets deleted), so the
// file-manager menu shows it at the next right-click.
TEST_F(PresetManifestWriterTest, ANewInterfaceLanguageIsPublished)
{
    for (Preset *preset : store().presets())
        ASSERT_TRUE(store().deletePreset(preset).has_value());
    addShown(QStringLiteral("Mine"), {InputKind::pdf});
    refresh();
    installUILanguage(QStringLiteral("en"));
    // Lets events queued by the language switch run before the writer starts, so they are not
    // mistaken for the later change.
    QCoreApplication::processEvents();
    m_writer.start(&store());
    // Picks the PDF format targets out of a manifest. The isFormat test keeps out the "Mine"
    // preset, which has the same kind, and a missing manifest gives an empty list.
    const auto pdfNames = [](const std::optional<PresetManifest> &manifest) {
        QStringList names;
        for (const PresetManifest::Entry &entry : manifest ? manifest->presets : QList<PresetManifest::Entry>()) {
            if (entry.isFormat && entry.kinds == QStringList{QStringLiteral("pdf")})
                names << entry.name;
        }
        return names;
    };
    const QStringList english = pdfNames(published());
    ASSERT_FALSE(english.isEmpty());

    installUILanguage(QStringLiteral("de"));
    // Collected after the switch, because targets() gives the names in the language installed at
    // the time.
    QStringList german;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::pdf))
        german << target.name;
    ASSERT_NE(german, english) << "the PDF targets' names are translated";
    // The new manifest may arrive through the event loop, so the test waits up to ten seconds. The
    // comparison after it repeats the condition to show both lists if the wait runs out.
    Tamble::Testing::waitUntil([&] { return pdfNames(published()) == german; }, 10000);
    EXPECT_EQ(pdfNames(published()), german);
    EXPECT_EQ(published()->presets.last().name, QStringLiteral("Mine"));

    m_writer.stop();
    // The language is shared by the whole process, so it is set back for the tests that follow.
    // The writer is stopped first and does not publish this switch.
    installUILanguage(QStringLiteral("en"));
    QCoreApplication::processEvents();
}
