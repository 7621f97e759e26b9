/*
 * Runs the recipe editor's QML in a test window and checks both directions between its controls
 * and the draft: a draft set by the test must show as the right controls, and clicks, typing and
 * dropdown choices must reach the draft. The fixture loads a scene with a DraftBinding and a
 * RecipeEditor; tests set a draft, let events run, then look items up by identifier. Some tests
 * load the scene themselves for the section style, a narrow width or real motion, and one uses a
 * binding with no view. The motion setting is shared, so it is set before loading and put back
 * afterwards.
 */
#include "platform/localization.h"
#include "presets/editor_choices.h"
#include "presets/views/draft_binding.h"
#include "presets/views/presets_views.h"
#include "recipes/input_kinds.h"
#include "store/preset.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/quick_harness.h"

#include <QAccessible>
#include <QTest>

#include <algorithm>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// Links the views' module into the test program.
[[maybe_unused]] const auto installViews = &PresetsViews::install;

// The recipe editor over a draft of its own, in the presets window's row style or the
// drawer's section style.
QString editorSource(bool rows, bool wide = true)
{
    // Each arg() call fills the lowest-numbered marker still left, so the calls go by number and
    // not by place in the text: style, wide, open, width. The width stands first in the text but
    // is %4 and comes last. The row style also starts with the advanced group open, the section
    // style with it closed. The 1000 or 480 is the width the callers also give their window, so
    // change the two together.
    return QStringLiteral(R"(
import Tamble.Presets
Item {
    width: %4; height: 2400
    property alias binding: d
    property int editorSectionStyle: %1
    DraftBinding { id: d }
    RecipeEditor {
        identifier: "preset.editor"
        draft: d
        isWide: %2
        startsAdvancedOpen: %3
        width: parent.width
    }
})")
        .arg(rows ? QStringLiteral("EditorSectionStyle.Row") : QStringLiteral("EditorSectionStyle.Section"))
        .arg(wide ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(rows ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(wide ? 1000 : 480);
}

// Writes the fields directly, without the adjustments DraftBinding::set makes, so a test can start
// from any combination, such as an image draft merged into one PDF with a PDF output. Fields not
// set here keep the defaults of Draft.
Draft draftOf(InputKind kind, const char *output, ConvertRecipe::Merge merge = ConvertRecipe::Merge::perFile)
{
    Draft d;
    d.kind = kind;
    d.outputIdentifier = QString::fromLatin1(output);
    d.merge = merge;
    return d;
}

// Loads a fresh wide, row-style editor for each test, with motion reduced so that what a press
// opens or closes is settled by the time the test looks. The helpers address controls by the
// identifiers the QML gives them.
class RecipeEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the scene loads, so that the editor never runs with motion on in these tests.
        Motion::shared().setReduceMotion(true);
        m_harness = std::make_unique<QuickHarness>(editorSource(true), QSize(1000, 2400));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // m_binding without checking it. TearDown still runs.
        ASSERT_TRUE(m_harness->loaded()) << m_harness->errors().toStdString();
        // The binding is created by the QML scene and reached through the root's alias. A property
        // that does not hold a DraftBinding gives null here, which the next line catches.
        m_binding = m_harness->rootProperty("binding").value<DraftBinding *>();
        ASSERT_TRUE(m_binding);
    }
    void TearDown() override
    {
        // The scene goes first, while motion is still reduced; only then is the shared setting put
        // back for the tests that follow.
        m_harness.reset();
        Motion::shared().setReduceMotion(false);
    }

    // Gives null when no item has the identifier. Parts of the editor are only created while they
    // are needed, so null is an ordinary answer and some tests expect it.
    QQuickItem *item(const char *id) const { return m_harness->item(QString::fromLatin1(id)); }
    // False both for a control that was never created and for one that exists but is hidden, by
    // itself or by a hidden parent.
    bool shows(const char *id) const
    {
        QQuickItem *found = item(id);
        return found && found->isVisible();
    }
    // Picks an option of a dropdown the way a click on it does.
    void choose(const char *id, const QVariant &value)
    {
        // An ASSERT in a helper leaves only the helper. The calling test records the failure and
        // goes on with an unchanged draft, so expectations further down may fail as a consequence.
        QQuickItem *dropdown = item(id);
        ASSERT_TRUE(dropdown) << id;
        QMetaObject::invokeMethod(dropdown, "choose", Q_ARG(QVariant, value));
        // Lets the controls that depend on the new value appear or go before the test looks for
        // them.
        Testing::processEvents();
    }
    // The control must exist: the result of the lookup is used unchecked.
    QVariant selectionOf(const char *id) const { return item(id)->property("selection"); }
    void click(const char *id)
    {
        QQuickItem *found = item(id);
        ASSERT_TRUE(found) << id;
        m_harness->click(found);
    }
    // Replaces a field's text by typing, as the user does.
    void retype(const char *id, const QString &text)
    {
        QQuickItem *field = item(id);
        ASSERT_TRUE(field) << id;
        // The keys go to the window, which hands them to the item with active focus. Without this
        // line they would reach whichever field had it before.
        field->forceActiveFocus();
        // Selecting all and deleting empties the field first; otherwise 800 would be added to the
        // text already there.
        QTest::keyClick(&m_harness->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&m_harness->window(), Qt::Key_Backspace);
        Testing::typeText(m_harness->window(), text);
    }
    // A reference to the live draft, which shows later changes. Copy it to compare a before with
    // an after.
    const Draft &draft() const { return m_binding->draft(); }

    std::unique_ptr<QuickHarness> m_harness;
    // Not owned: it points into the scene held by m_harness and is invalid once that is reset.
    DraftBinding *m_binding = nullptr;
};

} // namespace

// Walks one editor through a table of drafts. Each control in the two full lists is checked either
// way, so one that stays when it should go fails as surely as one that is missing.
TEST_F(RecipeEditorTest, ShowsTheSectionsAndTilesThatApplyToTheKindAndOutput)
{
    struct Case
    {
        const char *what;
        Draft draft;
        QStringList sections; // controls that stand for the shown sections
        QStringList tiles;
    };
    // The slider (quality) and the switch that leads to it (qualityMode.quality) are listed apart
    // because they do not always come together: PDF pages to JPEG have the slider without the
    // switch, and video to MP4 has the switch without the slider.
    const QStringList allSections{"preset.editor.format", "preset.editor.quality", "preset.editor.pdfProfile",
                                  "preset.editor.qualityMode.quality", "preset.editor.audioQuality.128",
                                  "preset.editor.resizeMode", "preset.editor.metadata", "preset.editor.sound"};
    const QStringList allTiles{"codec", "frameRate", "merge", "srgb", "zip", "preserveDates"};
    const Case cases[] = {
        {"image to JPEG", draftOf(InputKind::image, "public.jpeg"),
         {"preset.editor.format", "preset.editor.qualityMode.quality", "preset.editor.quality", "preset.editor.resizeMode",
          "preset.editor.metadata"},
         {"merge", "srgb", "zip", "preserveDates"}},
        {"images merged into one PDF", draftOf(InputKind::image, "public.jpeg", ConvertRecipe::Merge::allIntoOnePDF),
         {"preset.editor.pdfProfile", "preset.editor.resizeMode"},
         {"merge", "zip", "preserveDates"}},
        {"a PDF kept as PDF", draftOf(InputKind::pdf, "com.adobe.pdf"),
         {"preset.editor.format", "preset.editor.pdfProfile", "preset.editor.metadata"},
         {"zip", "preserveDates"}},
        {"PDF pages to PNG", draftOf(InputKind::pdf, "public.png"),
         {"preset.editor.format", "preset.editor.resizeMode"},
         {"zip", "preserveDates"}},
        {"PDF pages to JPEG", draftOf(InputKind::pdf, "public.jpeg"),
         {"preset.editor.format", "preset.editor.quality", "preset.editor.resizeMode"},
         {"zip", "preserveDates"}},
        {"video to MP4", draftOf(InputKind::video, "public.mpeg-4"),
         {"preset.editor.format", "preset.editor.qualityMode.quality", "preset.editor.resizeMode", "preset.editor.metadata",
          "preset.editor.sound"},
         {"codec", "frameRate", "srgb", "zip", "preserveDates"}},
        {"video to GIF", draftOf(InputKind::video, "com.compuserve.gif"),
         {"preset.editor.format", "preset.editor.resizeMode", "preset.editor.metadata"},
         {"zip", "preserveDates"}},
        {"video to M4A", draftOf(InputKind::video, "com.apple.m4a-audio"),
         {"preset.editor.format", "preset.editor.audioQuality.128", "preset.editor.metadata"},
         {"zip", "preserveDates"}},
        {"audio to WAV", draftOf(InputKind::audio, "com.microsoft.waveform-audio"),
         {"preset.editor.format", "preset.editor.metadata"},
         {"zip", "preserveDates"}},
    };
    for (const Case &c : cases) {
        // The editor is not reloaded between cases, so each case also checks that the controls of
        // the one before it have gone.
        m_binding->setDraft(c.draft);
        Testing::processEvents();
        for (const QString &id : allSections) {
            EXPECT_EQ(shows(qPrintable(id)), c.sections.contains(id)) << c.what << ": " << id.toStdString();
        }
        // Compares the lists as a whole, so the order of the tiles counts too. The loop below then
        // checks that the view shows just those tiles.
        EXPECT_EQ(m_binding->tiles(), c.tiles) << c.what;
        for (const QString &tile : allTiles) {
            const QString id = QStringLiteral("preset.editor.") + tile;
            EXPECT_EQ(shows(qPrintable(id)), c.tiles.contains(tile)) << c.what << ": " << id.toStdString();
        }
    }
}

TEST_F(RecipeEditorTest, FormatQualityAndByteBudgetWriteIntoTheDraft)
{
    m_binding->setDraft(draftOf(InputKind::image, "public.jpeg"));
    Testing::processEvents();
    choose("preset.editor.format", QStringLiteral("public.heic"));
    EXPECT_EQ(draft().outputIdentifier, QStringLiteral("public.heic"));

    // The slider writes the quality and its word follows.
    QQuickItem *slider = item("preset.editor.quality");
    ASSERT_TRUE(slider);
    // Stands in for a drag: the value is put in place first, then the signal is sent, so that its
    // handler finds 30 when it writes the draft.
    slider->setProperty("value", 30);
    QMetaObject::invokeMethod(slider, "moved");
    Testing::processEvents();
    EXPECT_DOUBLE_EQ(draft().quality, 30);
    // The expected word comes from the same function the program uses, so a new wording or other
    // thresholds do not break this test.
    EXPECT_EQ(item("preset.editor.qualityLabel")->property("text").toString(), EditorChoices::qualityLabel(draft()));
    // The level's word stands clear of the slider's end words, not under "Smaller" as if it went on.
    {
        QQuickItem *level = item("preset.editor.qualityLabel");
        QQuickItem *smaller = item("preset.editor.qualitySmaller");
        ASSERT_TRUE(smaller);
        // The label item can be wider than the text in it, so the place where the text starts has
        // to be worked out from the painted width and the alignment.
        const double levelWidth = level->property("paintedWidth").toDouble();
        const int alignment = level->property("horizontalAlignment").toInt();
        // With an item 100 wide and a text 40 wide, centred text starts at 30, right-aligned text
        // at 60 and any other at 0.
        const double offset = alignment == Qt::AlignHCenter ? (level->width() - levelWidth) / 2
                              : alignment == Qt::AlignRight ? level->width() - levelWidth : 0;
        // Both edges are taken in scene coordinates, since the two labels may have different
        // parents and their own x values could not be compared.
        const double levelLeft = level->mapToScene(QPointF(offset, 0)).x();
        const double smallerRight = smaller->mapToScene(QPointF(smaller->property("paintedWidth").toDouble(), 0)).x();
        // If "Smaller" ends at 50, the level's text has to start beyond 58.
        EXPECT_GT(levelLeft, smallerRight + 8) << "the level's name starts where \"Smaller\" ends";
    }

    click("preset.editor.qualityMode.size");
    EXPECT_TRUE(draft().usesTargetSize);
    EXPECT_FALSE(shows("preset.editor.quality")) << "the fit-under block replaces the slider";
    ASSERT_TRUE(shows("preset.editor.target"));
    // Numbers from QML arrive as doubles, so the choice is passed as one. 15'728'640 is 15 × 1024
    // × 1024 and has an exact double, so the comparison with the draft's byte count holds.
    choose("preset.editor.target", double(15'728'640));
    EXPECT_EQ(draft().targetBytes, 15'728'640);

    click("preset.editor.qualityMode.quality");
    EXPECT_FALSE(draft().usesTargetSize);
    ASSERT_TRUE(shows("preset.editor.quality"));
    EXPECT_DOUBLE_EQ(item("preset.editor.quality")->property("value").toDouble(), 30) << "the quality kept its value";

    // A draft replaced from outside (a revert) shows in the controls that were written before.
    m_binding->setDraft(draftOf(InputKind::image, "public.png"));
    Testing::processEvents();
    // The dropdown was used by hand earlier in this test. A write from the control must not cut
    // its tie to the draft, or it would still show HEIC here.
    EXPECT_EQ(selectionOf("preset.editor.format").toString(), QStringLiteral("public.png"));
}

// A stored size that is not in the menu gets an entry of its own, so that the dropdown can show
// what the draft holds. The entry depends on the current value and goes once a listed size
// replaces it.
TEST_F(RecipeEditorTest, ATargetSizeOfItsOwnIsOfferedFirstUntilAListedOneIsChosen)
{
    Draft d = draftOf(InputKind::image, "public.jpeg");
    d.usesTargetSize = true;
    d.targetBytes = 12'345'678;
    m_binding->setDraft(d);
    Testing::processEvents();
    const QVariantList options = m_binding->targetSizeOptions();
    // Six listed sizes and the draft's own 12'345'678 in front of them. After a listed size is
    // chosen below, six are left.
    ASSERT_EQ(options.size(), 7);
    EXPECT_EQ(options.first().toMap().value(QStringLiteral("value")).toDouble(), 12'345'678.0);
    // The closed dropdown has to show the title of the added entry, not stay blank or name a
    // listed size near it.
    EXPECT_EQ(item("preset.editor.target")->property("triggerTitle").toString(),
              options.first().toMap().value(QStringLiteral("title")).toString());

    choose("preset.editor.target", double(20'971'520));
    EXPECT_EQ(draft().targetBytes, 20'971'520);
    EXPECT_EQ(m_binding->targetSizeOptions().size(), 6);
}

TEST_F(RecipeEditorTest, SizeMetadataAndPrivacyWriteIntoTheDraft)
{
    m_binding->setDraft(draftOf(InputKind::image, "public.jpeg"));
    Testing::processEvents();

    choose("preset.editor.resizeMode", QStringLiteral("fit"));
    EXPECT_EQ(draft().resizeMode, Draft::ResizeMode::fit);
    // Both fields have to be there before retype looks them up, since they appear only with a mode
    // that uses them.
    ASSERT_TRUE(shows("preset.editor.resizeWidth") && shows("preset.editor.resizeHeight"));
    retype("preset.editor.resizeWidth", QStringLiteral("800"));
    retype("preset.editor.resizeHeight", QStringLiteral("600"));
    EXPECT_EQ(draft().resizeWidth, 800);
    EXPECT_EQ(draft().resizeHeight, 600);

    choose("preset.editor.resizeMode", QStringLiteral("percent"));
    EXPECT_TRUE(shows("preset.editor.resizeWidth"));
    EXPECT_FALSE(shows("preset.editor.resizeHeight"));
    choose("preset.editor.resizeMode", QStringLiteral("none"));
    EXPECT_FALSE(shows("preset.editor.resizeWidth"));
    EXPECT_EQ(draft().resizeWidth, 800) << "hidden fields keep their values";

    choose("preset.editor.metadata", QStringLiteral("keepAll"));
    EXPECT_EQ(draft().metadata, ConvertRecipe::Metadata::keepAll);

    // WebP keeps no metadata: a note stands in the dropdown's place.
    choose("preset.editor.format", QStringLiteral("org.webmproject.webp"));
    // Looked up after the format has changed, because the identifier now belongs to a different
    // object from the dropdown used above.
    QQuickItem *note = item("preset.editor.metadata");
    ASSERT_TRUE(note && note->isVisible());
    EXPECT_FALSE(note->property("text").toString().isEmpty());
    // The note and the dropdown share one identifier, so visibility alone cannot tell them apart.
    // Reading a property that an object does not have gives an invalid QVariant, which shows that
    // this one is not the dropdown.
    EXPECT_FALSE(note->property("sections").isValid()) << "the WebP note, not the dropdown";
}

TEST_F(RecipeEditorTest, SoundReencodeShowsItsBitrateSegments)
{
    m_binding->setDraft(draftOf(InputKind::video, "public.mpeg-4"));
    Testing::processEvents();
    // The draft as created does not re-encode the sound, so the bitrate segments must be absent
    // until that mode is chosen.
    EXPECT_FALSE(shows("preset.editor.soundQuality.192"));
    choose("preset.editor.sound", QStringLiteral("reencode"));
    EXPECT_EQ(draft().videoAudio, VideoProfile::AudioMode::reencode);
    ASSERT_TRUE(shows("preset.editor.soundQuality.256"));
    EXPECT_EQ(item("preset.editor.soundQuality.256")->property("text").toString(), QStringLiteral("256k"));
    click("preset.editor.soundQuality.256");
    EXPECT_EQ(draft().videoAudioBitrateKbps, 256);

    choose("preset.editor.codec", QString());
    EXPECT_FALSE(draft().videoCodec.has_value());
    choose("preset.editor.frameRate", 30);
    EXPECT_EQ(draft().frameRateCap, 30);
    // Zero is the menu's value for no cap. It has to empty the optional, not store a cap of 0
    // frames per second.
    choose("preset.editor.frameRate", 0);
    EXPECT_FALSE(draft().frameRateCap.has_value());
}

TEST_F(RecipeEditorTest, AdvancedOptionsWriteIntoTheDraft)
{
    m_binding->setDraft(draftOf(InputKind::image, "public.jpeg"));
    Testing::processEvents();
    // A copy on purpose: draft() returns a reference that would change along with the clicks.
    // Comparing with the negated old value also keeps the test independent of the defaults.
    const Draft before = draft();

    click("preset.editor.srgb");
    EXPECT_EQ(draft().convertToSRGB, !before.convertToSRGB);
    click("preset.editor.zip");
    EXPECT_EQ(draft().zipOutputs, !before.zipOutputs);
    click("preset.editor.preserveDates");
    EXPECT_EQ(draft().preserveFileDates, !before.preserveFileDates);

    // Naming: a token button adds to the template, and the preview follows.
    const QString previewBefore = item("preset.editor.template.preview")->property("text").toString();
    // Only the token's presence and a changed preview are checked, so neither the default template
    // nor the date format matters here.
    click("preset.editor.template.token.date");
    EXPECT_TRUE(draft().nameTemplate.contains(QStringLiteral("{date}")));
    EXPECT_NE(item("preset.editor.template.preview")->property("text").toString(), previewBefore);

    // Destination: a subfolder, then a fixed folder.
    choose("preset.editor.destination", QStringLiteral("mirror"));
    ASSERT_TRUE(shows("preset.editor.subfolder"));
    retype("preset.editor.subfolder", QStringLiteral("Small"));
    EXPECT_EQ(draft().mirrorName, QStringLiteral("Small"));
    choose("preset.editor.destination", QStringLiteral("fixed"));
    EXPECT_FALSE(shows("preset.editor.subfolder"));
    EXPECT_EQ(item("preset.editor.folderName")->property("text").toString(), localized("editor.destination.none"));
    // Its chooser is a window titled for what it does, the name a screen reader gives it.
    const QObject *chooser = m_harness->root()->findChild<QObject *>(QStringLiteral("preset.editor.folderChooser"));
    // Found by object name from the root, since the chooser is a window and not an item in the
    // scene that item() could return.
    ASSERT_TRUE(chooser);
    // The title is the button's text without its closing ellipsis and the spaces before it: a text
    // like "Pick one …" would become "Pick one".
    EXPECT_EQ(chooser->property("title").toString(),
              localized("main.drop.choose_folder").remove(QRegularExpression(QStringLiteral("\\s*…$"))));
    // Two empty titles would pass the comparison above, so the title is also checked to have text.
    EXPECT_FALSE(chooser->property("title").toString().isEmpty());
    QTemporaryDir folder;
    // Hands the binding a folder directly, in place of a choice in the dialog, so no dialog has to
    // open in the test.
    m_binding->chooseFolder(QUrl::fromLocalFile(folder.path()));
    Testing::processEvents();
    EXPECT_EQ(draft().fixedFolderPath, folder.path());
    // A fixed folder is kept in two forms, the path and a bookmark, and choosing one has to fill
    // both.
    EXPECT_FALSE(draft().fixedFolderBookmark.isEmpty());
    EXPECT_EQ(item("preset.editor.folderName")->property("text").toString(), QFileInfo(folder.path()).fileName());

    // Replacing originals brings its footnote.
    choose("preset.editor.conflict", QStringLiteral("replaceOriginal"));
    EXPECT_EQ(draft().conflict, ConvertRecipe::Conflict::replaceOriginal);
    EXPECT_EQ(m_binding->conflictHint(false), localized("preset.editor.conflict.replace_hint"));

    // Merging into one PDF takes Format and Privacy away.
    choose("preset.editor.merge", QStringLiteral("allIntoOnePDF"));
    EXPECT_EQ(draft().merge, ConvertRecipe::Merge::allIntoOnePDF);
    EXPECT_FALSE(shows("preset.editor.format"));
    EXPECT_FALSE(shows("preset.editor.metadata"));
}

TEST_F(RecipeEditorTest, TheClosedAdvancedGroupSummarisesItself)
{
    Draft d = draftOf(InputKind::image, "public.jpeg");
    d.destinationMode = Draft::DestinationMode::mirror;
    // Left empty to check that the summary falls back to the default folder name, the "Tamble/"
    // expected below.
    d.mirrorName = QString();
    d.nameTemplate = QStringLiteral("{name}");
    m_binding->setDraft(d);
    Testing::processEvents();
    // Open at first in the presets window: no summary.
    EXPECT_FALSE(shows("preset.editor.advanced.summary"));
    EXPECT_TRUE(shows("preset.editor.template"));

    click("preset.editor.advanced");
    EXPECT_FALSE(shows("preset.editor.template"));
    ASSERT_TRUE(shows("preset.editor.advanced.summary"));
    const QString summary = item("preset.editor.advanced.summary")->property("text").toString();
    // Three parts joined by middle dots, in this order: how files are merged, where they go, and a
    // sample of the name. The sample is computed from d, which still matches the draft because
    // only the group was toggled.
    EXPECT_EQ(summary, localized("preset.editor.merge.per_file") + QStringLiteral(" \u00B7 Tamble/ \u00B7 ")
                           + EditorChoices::namingPreview(d));

    click("preset.editor.advanced");
    EXPECT_TRUE(shows("preset.editor.template"));
    EXPECT_FALSE(shows("preset.editor.advanced.summary"));
}

// The header's press opens the advanced group by growing its height from nothing to the content's,
// and closes it the same way; with reduced motion, and as the editor first shows, at once.
TEST(RecipeEditorStyles, TheAdvancedGroupGrowsOpenAndShrinksClosedUnlessMotionIsReduced)
{
    // Runs without the fixture, which always reduces motion and starts with the group open. Here
    // the setting changes per round, and each round needs a new scene that starts closed.
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        QuickHarness harness(editorSource(false, false), QSize(480, 2400));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        harness.rootProperty("binding").value<DraftBinding *>()->setDraft(draftOf(InputKind::image, "public.jpeg"));
        Testing::processEvents();
        QQuickItem *reveal = harness.item(QStringLiteral("preset.editor.advanced.reveal"));
        ASSERT_NE(reveal, nullptr);
        EXPECT_FALSE(reveal->isVisible());
        // Null, not merely hidden: the content of a closed group is not created at all.
        EXPECT_EQ(harness.item(QStringLiteral("preset.editor.template")), nullptr);
        QObject *editor = harness.item(QStringLiteral("preset.editor"));
        ASSERT_NE(editor, nullptr);

        // Called directly and not through a click, and no events are run before the checks below,
        // so that with motion on the very first state of the growth can be seen.
        QMetaObject::invokeMethod(editor, "toggleAdvanced");
        ASSERT_NE(harness.item(QStringLiteral("preset.editor.template")), nullptr) << "made as the group opens";
        QQuickItem *content = reveal->childItems().value(0);
        ASSERT_NE(content, nullptr);
        // The full height is 12 more than the content asks for, rounded: an implicit height of
        // 300.4 gives 312. It is worked out anew on each call because the content may still be
        // laid out while the group opens.
        const auto full = [&] { return qRound(12 + content->implicitHeight()); };
        if (!reduced) {
            EXPECT_EQ(reveal->height(), 0) << "it starts closed and grows";
            EXPECT_TRUE(reveal->clip());
        }
        // Open: its full height, and nothing cut (the last frames before the end already round to
        // the full height).
        ASSERT_TRUE(Testing::waitUntil([&] { return full() > 12 && reveal->height() == full() && !reveal->clip(); }))
            << reveal->height() << " of " << full() << (reveal->clip() ? ", clipped" : "");

        QMetaObject::invokeMethod(editor, "toggleAdvanced");
        if (!reduced) {
            EXPECT_EQ(reveal->height(), full()) << "it starts open and shrinks";
            // The content must last through the shrinking, or the group would close over an empty
            // space.
            EXPECT_NE(harness.item(QStringLiteral("preset.editor.template")), nullptr);
        }
        ASSERT_TRUE(Testing::waitUntil([&] { return !reveal->isVisible(); }));
        // Events run once more after the group has hidden, to give the removal of its content time
        // to finish.
        Testing::processEvents();
        EXPECT_EQ(harness.item(QStringLiteral("preset.editor.template")), nullptr) << "gone once closed";
    }
    Motion::shared().setReduceMotion(false);
}

// Uses the section style at both widths, since the fixture only offers the row style. Each width
// gets a scene of its own with an audio draft.
TEST(RecipeEditorStyles, TheInspectorsSectionsStackAndLabelBitratesShort)
{
    Motion::shared().setReduceMotion(true);
    QuickHarness narrow(editorSource(false, false), QSize(480, 2400));
    ASSERT_TRUE(narrow.loaded()) << narrow.errors().toStdString();
    auto *binding = narrow.rootProperty("binding").value<DraftBinding *>();
    binding->setDraft(draftOf(InputKind::audio, "com.apple.m4a-audio"));
    Testing::processEvents();
    QQuickItem *segment = narrow.item(QStringLiteral("preset.editor.audioQuality.192"));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->property("text").toString(), QStringLiteral("192k"));
    narrow.click(segment);
    EXPECT_EQ(binding->draft().audioBitrateKbps, 192);
    // Not open at first, no summary in this style.
    EXPECT_FALSE(narrow.item(QStringLiteral("preset.editor.zip")));
    // The summary item exists and is hidden, unlike the zip tile, which is not there at all while
    // the group is closed. The two are therefore checked in different ways.
    EXPECT_FALSE(narrow.item(QStringLiteral("preset.editor.advanced.summary"))->isVisible());

    // Style and draft are the same as in the narrow scene, so the longer label checked below can
    // only come from the greater width.
    QuickHarness wide(editorSource(false, true), QSize(1000, 2400));
    ASSERT_TRUE(wide.loaded());
    wide.rootProperty("binding").value<DraftBinding *>()->setDraft(draftOf(InputKind::audio, "com.apple.m4a-audio"));
    Testing::processEvents();
    EXPECT_EQ(wide.item(QStringLiteral("preset.editor.audioQuality.192"))->property("text").toString(),
              QStringLiteral("192 kbps"));
    Motion::shared().setReduceMotion(false);
}

// A kind's own outputs only: switching the kind drops an output the new kind cannot write for
// the first one it offers, and keeps one it can.
TEST_F(RecipeEditorTest, ChangingTheKindKeepsOnlyAnOutputTheNewKindCanWrite)
{
    // The loops below try each ordered pair of different kinds, twelve in all, because an output
    // may be lost in one direction and kept in the other.
    const InputKind kinds[] = {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio};
    auto offered = [](InputKind kind, const QString &output) {
        const auto choices = EditorChoices::formatChoices(kind);
        return std::ranges::any_of(choices, [&](const auto &c) { return c.value == output; });
    };
    for (InputKind from : kinds) {
        for (InputKind to : kinds) {
            if (from == to)
                continue;
            // The last output the first kind offers, the one least likely to be shared.
            const QString output = EditorChoices::formatChoices(from).last().value;
            // setDraft takes the draft as it is, while set("kind", ...) goes through the binding's
            // own rules. It is those rules that may replace the output.
            Draft start;
            start.kind = from;
            start.outputIdentifier = output;
            m_binding->setDraft(start);
            m_binding->set(QStringLiteral("kind"), name(to));
            const std::string pair = (name(from) + QStringLiteral(" to ") + name(to)).toStdString();
            ASSERT_EQ(draft().kind, to) << pair;
            EXPECT_TRUE(offered(to, draft().outputIdentifier)) << pair << " writes " << draft().outputIdentifier.toStdString();
            // The expectation is worked out from the format lists, so it follows when formats are
            // added. JPEG stays when image becomes PDF, but gives way to the first audio format
            // when image becomes audio.
            if (offered(to, output))
                EXPECT_EQ(draft().outputIdentifier, output) << pair;
            else
                EXPECT_EQ(draft().outputIdentifier, EditorChoices::formatChoices(to).first().value) << pair;
        }
    }

    // An audio preset made from an image one writes sound, not JPEG.
    m_binding->setDraft(draftOf(InputKind::image, "public.jpeg"));
    m_binding->set(QStringLiteral("kind"), QStringLiteral("audio"));
    EXPECT_TRUE(draft().isAudioOutput());
    // The recipe made from the draft has to follow the new kind as well and must not go on
    // accepting images.
    EXPECT_TRUE(draft().recipe().appliesTo == QSet<InputKind>{InputKind::audio});
    // Pages of a PDF can be JPEG: that output stays.
    m_binding->setDraft(draftOf(InputKind::image, "public.jpeg"));
    m_binding->set(QStringLiteral("kind"), QStringLiteral("pdf"));
    EXPECT_EQ(draft().outputIdentifier, u"public.jpeg");
}

// Images merged into one PDF write PDF; one output per file again writes what an image preset
// offers (its first output), never a PDF type the format menu cannot show.
TEST_F(RecipeEditorTest, TurningTheMergeOffMovesAPDFOutputToAnImageOne)
{
    // Sets up a PDF output that is only valid while merging. Turning the merge off through set()
    // has to move it to an output the image menu contains.
    m_binding->setDraft(draftOf(InputKind::image, "com.adobe.pdf", ConvertRecipe::Merge::allIntoOnePDF));
    m_binding->set(QStringLiteral("merge"), QStringLiteral("perFile"));
    const auto choices = EditorChoices::formatChoices(InputKind::image);
    EXPECT_EQ(draft().outputIdentifier, choices.first().value);
    // Checks the recipe too, since that is what a preset made from this draft would convert with.
    EXPECT_NE(draft().recipe().output.typeIdentifier(), std::optional<QString>(QStringLiteral("com.adobe.pdf")));
    // An image output that the kind offers stays when the merge goes on and off.
    m_binding->setDraft(draftOf(InputKind::image, "public.png", ConvertRecipe::Merge::allIntoOnePDF));
    m_binding->set(QStringLiteral("merge"), QStringLiteral("perFile"));
    EXPECT_EQ(draft().outputIdentifier, u"public.png");
}

TEST(DraftKindOptions, AnImagePresetThatAlsoTakesPDFsSaysSoAsTheListOfPresetsDoes)
{
    const auto imageTitle = [](const Draft &draft) {
        // The kind options depend on the draft alone, so a binding without a scene is enough here.
        DraftBinding binding;
        binding.setDraft(draft);
        for (const QVariant &option : binding.kindOptions()) {
            if (option.toMap().value(QStringLiteral("value")).toString() == u"image")
                return option.toMap().value(QStringLiteral("title")).toString();
        }
        // Reached only when there is no image option. The empty title then fails the comparison in
        // the caller.
        return QString();
    };
    const std::unique_ptr<Preset> combine(Preset::fromSpec(PresetSpec::all().at(6)));
    // The preset is picked by its position in the list. Should the order change, the test stops
    // here instead of comparing the titles of an unrelated preset.
    ASSERT_EQ(combine->recipe().appliesTo, (QSet<InputKind>{InputKind::image, InputKind::pdf}));
    const Draft combining(combine.get());
    ASSERT_EQ(combining.kind, InputKind::image);
    EXPECT_EQ(imageTitle(combining), groupTitle(InputKind::image) + QStringLiteral(", ") + groupTitle(InputKind::pdf));
    EXPECT_EQ(imageTitle(draftOf(InputKind::image, "public.png")), localized("preset.editor.kind.image"));
    // A draft of another kind does not affect the image option, which keeps its plain title.
    EXPECT_EQ(imageTitle(draftOf(InputKind::pdf, "com.adobe.pdf")), localized("preset.editor.kind.image"))
        << "the option of another kind's draft";
}

// Each segmented choice is a group a screen reader names by what it sets, the card title beside
// it, around segments named by their choices.
TEST_F(RecipeEditorTest, EverySegmentedChoiceIsAGroupNamedByWhatItSets)
{
    Draft reencoding = draftOf(InputKind::video, "public.mpeg-4");
    reencoding.videoAudio = VideoProfile::AudioMode::reencode;
    // A null choice marks the bitrate segments, whose spoken name is the literal 192k; the others
    // are named by a translated text.
    const struct
    {
        Draft draft;
        const char *segment;
        const char *label;
        const char *choice;
    } cases[] = {
        {draftOf(InputKind::image, "public.jpeg"), "preset.editor.qualityMode.size", "editor.section.quality",
         "editor.quality.by_size"},
        {draftOf(InputKind::video, "com.apple.m4a-audio"), "preset.editor.audioQuality.192", "editor.section.quality", nullptr},
        {reencoding, "preset.editor.soundQuality.192", "editor.section.sound", nullptr},
    };
    for (const auto &c : cases) {
        m_binding->setDraft(c.draft);
        Testing::processEvents();
        QQuickItem *segment = item(c.segment);
        ASSERT_TRUE(segment && segment->isVisible()) << c.segment;
        QAccessibleInterface *spoken = Testing::accessible(segment);
        ASSERT_TRUE(spoken) << c.segment;
        EXPECT_EQ(spoken->role(), QAccessible::RadioButton) << c.segment;
        EXPECT_EQ(spoken->text(QAccessible::Name), c.choice ? qtTrId(c.choice) : QStringLiteral("192k")) << c.segment;
        // The group has to be the direct parent in the accessibility tree, because that is where a
        // screen reader finds the name of the choice around the segment.
        QAccessibleInterface *group = spoken->parent();
        ASSERT_TRUE(group) << c.segment;
        EXPECT_EQ(group->role(), QAccessible::Grouping) << c.segment;
        EXPECT_EQ(group->text(QAccessible::Name), qtTrId(c.label)) << c.segment;
        // Chosen, it reads as checked.
        click(c.segment);
        // The interface obtained before the click is asked again, so its state has to be read live
        // from the segment.
        EXPECT_TRUE(spoken->state().checkable) << c.segment;
        EXPECT_TRUE(spoken->state().checked) << c.segment;
    }
}
