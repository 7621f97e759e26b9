/*
 * Checks the lists and texts that the preset editor offers: the choices for format, codec, size
 * and the like, with their order and values, and the labels, hints and name preview worked out
 * from a draft. Titles are mostly compared with the localized strings, so they depend on the
 * installed language. Positions are checked along with values, because the order is part of what
 * the user sees.
 */
#include "presets/editor_choices.h"

#include "pipelines/media/media_facts.h"
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::EditorChoices;

namespace {

// The interface language is shared by the whole process. Each test starts in English, and English
// is put back afterwards, because one test switches to Japanese.
class EditorChoicesTest : public ::testing::Test
{
protected:
    void SetUp() override { installUILanguage(QStringLiteral("en")); }
    void TearDown() override { installUILanguage(QStringLiteral("en")); }
};

// Reduces options to their titles, in order, so that one comparison covers both wording and
// sequence.
template <typename T>
QStringList titles(const QList<EditorOption<T>> &options)
{
    QStringList out;
    for (const auto &option : options)
        out << option.title;
    return out;
}

TEST_F(EditorChoicesTest, FormatChoices)
{
    const QList<EditorOption<QString>> images = formatChoices(InputKind::image);
    // Has to stop the test on a short list, because the lines below index into it.
    ASSERT_GE(images.size(), 3);
    EXPECT_EQ(images.first().value, QStringLiteral("tamble.keepSource"));
    EXPECT_EQ(images.first().title, localized("preset.editor.keep_format"));
    EXPECT_EQ(images.at(1).value, QStringLiteral("public.jpeg"));
    EXPECT_EQ(images.at(1).title, QStringLiteral("JPEG"));
    // WebP is looked up by value, so its position is left open; the iterator is checked before it
    // is dereferenced.
    const auto webp = std::find_if(images.begin(), images.end(),
                                   [](const auto &o) { return o.value == u"org.webmproject.webp"; });
    ASSERT_NE(webp, images.end());
    EXPECT_EQ(webp->title, QStringLiteral("WebP"));

    const QList<EditorOption<QString>> pages = formatChoices(InputKind::pdf);
    // PDF offers as many choices as images do, but with other titles: the first keeps the PDF and
    // the next ones render pages.
    ASSERT_EQ(pages.size(), images.size());
    EXPECT_EQ(pages.first().title, localized("preset.editor.keep_pdf"));
    EXPECT_EQ(pages.at(1).title, localized("preset.editor.pages_as %@", "JPEG"));

    for (InputKind kind : {InputKind::video, InputKind::audio}) {
        const QList<EditorOption<QString>> options = formatChoices(kind);
        ASSERT_FALSE(options.isEmpty());
        QSet<QString> values;
        for (const auto &option : options) {
            EXPECT_NE(option.value, QStringLiteral("tamble.keepSource"));
            EXPECT_FALSE(values.contains(option.value)) << option.value.toStdString(); // shared types once
            values.insert(option.value);
        }
    }
    EXPECT_TRUE(formatChoices(InputKind::video).contains(EditorOption<QString>{QStringLiteral("public.mpeg-4"), "MP4", {}}));
}

TEST_F(EditorChoicesTest, CodecChoicesFollowTheInstalledEncoders)
{
    // The argument lists the available encoders. HEVC is not among them and mp4v is not offered,
    // which leaves copy, avc1 and apcn; copy has no codec value and comes first.
    const auto withoutHEVC = videoCodecOptions({QStringLiteral("avc1"), QStringLiteral("apcn"), QStringLiteral("mp4v")});
    ASSERT_EQ(withoutHEVC.size(), 3);
    EXPECT_FALSE(withoutHEVC.at(0).value);
    EXPECT_EQ(withoutHEVC.at(0).title, localized("preset.editor.codec.copy"));
    EXPECT_EQ(withoutHEVC.at(1).value, QStringLiteral("avc1"));
    EXPECT_EQ(withoutHEVC.at(1).title, MediaFacts::videoCodecName(QStringLiteral("avc1")));
    EXPECT_EQ(withoutHEVC.at(2).value, QStringLiteral("apcn"));
    // No catalog names these codes, so the display names stay.
    EXPECT_EQ(codecChoices({QStringLiteral("avc1"), QStringLiteral("apcn"), QStringLiteral("mp4v")}), withoutHEVC);
    // Copying needs no encoder, so it remains when none is available.
    EXPECT_EQ(videoCodecOptions({}).size(), 1);
}

TEST_F(EditorChoicesTest, FixedListsInOrder)
{
    EXPECT_EQ(titles(pdfProfileOptions()), (QStringList{localized("pdf.profile.screen"), localized("pdf.profile.email"),
                                                         localized("pdf.profile.print"), localized("pdf.profile.archive")}));
    EXPECT_EQ(pdfProfileOptions().at(1).value, QStringLiteral("pdf.profile.email"));

    const QList<EditorOption<qint64>> sizes = targetSizeOptions();
    QList<qint64> bytes;
    for (const auto &o : sizes)
        bytes << o.value;
    // 15, 18, 14, 20 and 100 MiB, then 1 GiB. The order is fixed and not sorted by size. The
    // second entry equals a new draft's default target.
    EXPECT_EQ(bytes, (QList<qint64>{15728640, 18874368, 14680064, 20971520, 104857600, 1073741824}));
    // The catalog's own remark in parentheses makes way for the size.
    EXPECT_EQ(sizes.at(1).title, QStringLiteral("Gmail (") + formatByteCount(18874368) + u')');
    EXPECT_EQ(sizes.at(2).title, QStringLiteral("Outlook (") + formatByteCount(14680064) + u')');

    EXPECT_EQ(videoTierOptions().at(3).value, VideoProfile::Tier::maximum);
    EXPECT_EQ(titles(frameRateOptions()),
              (QStringList{localized("preset.editor.frame_rate.keep"), "60 fps", "30 fps", "24 fps"}));
    EXPECT_EQ(frameRateOptions().at(2).value, 30);
    EXPECT_EQ(audioTrackOptions().at(2).value, VideoProfile::AudioMode::drop);
    // These options are plain pairs of value and title, unlike the option type of the other lists.
    EXPECT_EQ(metadataOptions().at(1),
              std::make_pair(ConvertRecipe::Metadata::stripLocation, localized("preset.editor.metadata.strip_location")));
    EXPECT_EQ(conflictOptions().size(), 2);
}

TEST_F(EditorChoicesTest, TitlesFollowTheLanguage)
{
    installUILanguage(QStringLiteral("ja"));
    EXPECT_EQ(audioTrackOptions().at(0).title, QStringLiteral("音声を維持"));
    // A full-width remark goes too.
    EXPECT_EQ(targetSizeOptions().at(1).title, QStringLiteral("Gmail (") + formatByteCount(18874368) + u')');
    // The space before the remark goes with it. Parentheses in the middle of a title, as in the
    // next line, stay.
    EXPECT_EQ(withoutTrailingRemark(QStringLiteral("Slack （アップロード）")), QStringLiteral("Slack"));
    EXPECT_EQ(withoutTrailingRemark(QStringLiteral("A (b) c")), QStringLiteral("A (b) c"));
}

TEST_F(EditorChoicesTest, QualityWordsAndHints)
{
    // The limits behave as if quality were rounded first and then compared with 40, 75 and 95:
    // 39.4 becomes 39 and is low, 39.5 becomes 40 and is medium.
    const std::pair<double, const char *> cases[] = {
        {39.4, "preset.editor.quality.low"},   {39.5, "preset.editor.quality.medium"},
        {74.4, "preset.editor.quality.medium"}, {74.6, "preset.editor.quality.high"},
        {94.4, "preset.editor.quality.high"},  {94.5, "preset.editor.quality.max"},
    };
    for (const auto &[quality, key] : cases) {
        Draft draft;
        draft.quality = quality;
        EXPECT_EQ(qualityLabel(draft), TambleLocalizedBundle::localizedString(key)) << quality;
    }

    Draft draft;
    // The default conflict setting gives no hint whatever the flag says; the flag matters once the
    // original is to be replaced.
    EXPECT_FALSE(conflictHint(draft, true));
    EXPECT_FALSE(conflictHint(draft, false));
    draft.conflict = ConvertRecipe::Conflict::replaceOriginal;
    EXPECT_EQ(conflictHint(draft, true), localized("editor.conflict.multi_output_hint"));
    EXPECT_EQ(conflictHint(draft, false), localized("preset.editor.conflict.replace_hint"));

    EXPECT_EQ(resizeWidthLabel(Draft::ResizeMode::fit), localized("preset.editor.width"));
    EXPECT_EQ(resizeWidthLabel(Draft::ResizeMode::percent), localized("preset.editor.percent"));
    // Retina has no label of its own for the width field and uses the long-edge one.
    EXPECT_EQ(resizeWidthLabel(Draft::ResizeMode::retina), localized("preset.editor.long_edge"));
    EXPECT_EQ(destinationLabel(Draft::DestinationMode::fixed), localized("preset.editor.destination.fixed"));
}

TEST_F(EditorChoicesTest, NamingPreview)
{
    Draft draft;
    // The preview uses a sample photo named IMG_4021, and the extension follows the output format.
    EXPECT_EQ(namingPreview(draft), QStringLiteral("IMG_4021.jpg"));
    draft.outputIdentifier = QStringLiteral("public.png");
    draft.nameTemplate = QStringLiteral("{preset}-{w}x{h}-{date}-{format}");
    draft.name = QStringLiteral("Web");
    // Width and height come straight from the draft's two fields, 1920 and 1080, even though the
    // mode is long edge.
    EXPECT_EQ(namingPreview(draft), QStringLiteral("Web-1920x1080-2025-09-04-PNG.png"));
    draft.resizeMode = Draft::ResizeMode::none;
    // Without a resize, the sample photo's own size of 4032x3024 fills in.
    EXPECT_EQ(namingPreview(draft), QStringLiteral("Web-4032x3024-2025-09-04-PNG.png"));
    draft.outputIdentifier = QStringLiteral("tamble.keepSource");
    // The token is unknown, so only the ending is checked: keeping the source format gives the
    // sample's .jpg.
    draft.nameTemplate = QStringLiteral("{nothing}");
    EXPECT_TRUE(namingPreview(draft).endsWith(QStringLiteral(".jpg")));
    // An empty template gives the same result as the default {name}, so the preview never shrinks
    // to a bare extension.
    draft.nameTemplate.clear();
    EXPECT_EQ(namingPreview(draft), QStringLiteral("IMG_4021.jpg"));
}

} // namespace
