// The still road and the thumbnails take single pictures out of the middle of a video track; each must
// be the source's own picture at the time asked for, decoded from a key picture, whatever the codec,
// the container and the shape of its groups of pictures.
#include "pipelines/media/video_pipeline.h"
#include "support/test_support.h"
#include "support/video_clips.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QSet>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// A lossless still of a picture is some 40 dB or more like FFmpeg's own decoding of it; the
// pictures next to it, 25 dB or less; a picture decoded without its references, about 12.
constexpr double kSamePicture = 32;

class StillPictures : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString at(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/stills-XXXXXX")};
};

} // namespace

TEST_F(StillPictures, AreTheSourcesOwnPictureAtEveryTimeInEveryShapeOfVideo)
{
    const QList<ClipRecipe> clips = everyVideoShape();
    ASSERT_EQ(makeClips(m_dir.path(), clips), QStringList());
    QStringList sources;
    for (const ClipRecipe &clip : clips)
        sources.append(at(clip.name));
    const QList<QList<DecodedPicture>> decoded = decodedPictures(sources, kClipSize);
    for (qsizetype c = 0; c < clips.size(); ++c) {
        SCOPED_TRACE(clips[c].name.toStdString());
        const QUrl source = QUrl::fromLocalFile(sources[c]);
        const QList<DecodedPicture> &pictures = decoded[c];
        ASSERT_EQ(pictures.size(), qsizetype(kClipPictures));
        // Asked for: a picture three after a key picture, the one before a key picture (a leading
        // picture of an open group, decoded after the key picture it is shown before), a key picture
        // itself, the last picture, and a time past the end.
        const std::pair<const char *, double> times[] = {
            {"after a key", pictures[13].seconds - 0.01},
            {"before a key", pictures[19].seconds},
            {"on a key", pictures[20].seconds},
            {"the last", pictures.last().seconds},
            {"past the end", kClipSeconds + 1},
        };
        for (size_t i = 0; i < std::size(times); ++i) {
            const auto &[what, seconds] = times[i];
            SCOPED_TRACE(what);
            const QString still = at(QStringLiteral("%1-%2.png").arg(clips[c].name).arg(i));
            const auto written = VideoPipeline::writeStillFrame(source, seconds, QStringLiteral("public.png"), std::nullopt,
                                                               std::nullopt, still);
            ASSERT_TRUE(written.has_value());
            const QImage placed(still);
            const qsizetype wanted = pictureFrom(pictures, seconds);
            const auto [closest, alike] = closestPicture(pictures, placed);
            EXPECT_GE(psnr(placed, pictures[wanted].image), kSamePicture);
            EXPECT_EQ(closest, wanted) << alike << " dB";
        }
        // A row's thumbnail is the same picture, fitted into its square.
        const double seconds = pictures[23].seconds;
        const std::optional<QImage> thumbnail =
            VideoPipeline::thumbnailFrame(source, 80, [&](std::optional<double>) { return seconds; }, {});
        ASSERT_TRUE(thumbnail.has_value());
        QList<DecodedPicture> small;
        for (const DecodedPicture &picture : pictures)
            small.append({picture.seconds, picture.image.scaled(thumbnail->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
        EXPECT_EQ(closestPicture(small, *thumbnail).first, 23);
    }
}

namespace {

// The 188-byte packets of a transport stream that carry its pictures (PID 0x100, where FFmpeg puts
// the first stream), grouped by the picture (PES packet) they carry, in the stream's order.
QList<QList<qsizetype>> picturePackets(const QByteArray &stream)
{
    QList<QList<qsizetype>> pictures;
    for (qsizetype at = 0; at + 188 <= stream.size(); at += 188) {
        const int pid = ((uchar(stream[at + 1]) & 0x1f) << 8) | uchar(stream[at + 2]);
        const bool starts = uchar(stream[at + 1]) & 0x40;
        if (pid != 0x100)
            continue;
        if (starts || pictures.isEmpty())
            pictures.append(QList<qsizetype>());
        pictures.last().append(at / 188);
    }
    return pictures;
}

// A transport stream's bytes less the given 188-byte packets.
QByteArray withoutPackets(const QByteArray &stream, const QSet<qsizetype> &dropped)
{
    QByteArray kept;
    for (qsizetype at = 0; at + 188 <= stream.size(); at += 188) {
        if (!dropped.contains(at / 188))
            kept += stream.mid(at, 188);
    }
    return kept;
}

} // namespace

// Recorders and cameras give streams where a key picture is missing: a recording that began after
// it, a dropout that cut pictures short after it. No picture there decodes whole: the still, the GIF
// and the thumbnail are refused, never made of what the decoder makes up. Where a later key picture
// starts the decoding afresh, the pictures from there on are whole again.
TEST_F(StillPictures, ThatCannotBeDecodedWholeAreRefusedAsDamaged)
{
    // Pictures large enough to take several packets each, with one key picture at the start, or one
    // every 10 pictures.
    const QStringList pictures{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=320x240:rate=25:duration=2")};
    const auto codec = [](const char *name, int keys) -> QStringList {
        const QString interval = QString::number(keys);
        QStringList arguments;
        if (QByteArrayView(name) == "hevc")
            arguments = {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-x265-params"),
                         QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0:crf=8").arg(interval)};
        else if (QByteArrayView(name) == "h264")
            arguments = {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), interval,
                         QStringLiteral("-keyint_min"), interval, QStringLiteral("-sc_threshold"), QStringLiteral("0"),
                         QStringLiteral("-crf"), QStringLiteral("8")};
        else
            arguments = {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-g"), interval,
                         QStringLiteral("-q:v"), QStringLiteral("2")};
        return arguments + QStringList{QStringLiteral("-f"), QStringLiteral("mpegts")};
    };
    QList<ClipRecipe> clips;
    for (const char *name : {"hevc", "h264", "mpeg2"}) {
        clips.append({QStringLiteral("%1-one-key.ts").arg(QLatin1StringView(name)), pictures, codec(name, 1000)});
        clips.append({QStringLiteral("%1-keys.ts").arg(QLatin1StringView(name)), pictures, codec(name, 10)});
    }
    ASSERT_EQ(makeClips(m_dir.path(), clips), QStringList());
    QStringList paths;
    for (const ClipRecipe &clip : clips)
        paths.append(at(clip.name));
    const QList<QList<DecodedPicture>> originals = decodedPictures(paths, QSize(320, 240));

    for (qsizetype c = 0; c < clips.size(); ++c) {
        const QByteArray whole = readFile(paths[c]);
        const QList<QList<qsizetype>> carried = picturePackets(whole);
        ASSERT_GT(carried.size(), 20);
        // The last packet of each of pictures `from` to `to` (in the stream's order).
        const auto cutShort = [&](qsizetype from, qsizetype to) {
            QSet<qsizetype> dropped;
            for (qsizetype i = from; i <= to; ++i) {
                EXPECT_GT(carried[i].size(), 1);
                dropped.insert(carried[i].last());
            }
            return dropped;
        };
        struct Damage
        {
            const char *what;
            QSet<qsizetype> dropped;
            std::optional<double> stillFrom; // none: refused
        };
        QList<Damage> damages;
        if (clips[c].name.contains(u"one-key")) {
            QSet<qsizetype> begunLate;
            for (qsizetype i = 0; i < carried.size() / 3; ++i)
                begunLate.unite(QSet<qsizetype>(carried[i].cbegin(), carried[i].cend()));
            damages = {{"begun after its key picture", begunLate, std::nullopt},
                       {"pictures cut short after its key picture", cutShort(1, 6), std::nullopt}};
        } else {
            // Pictures shown from 0.4 s to 0.8 s lose their ends: the still asked for at 0.5 s comes
            // from its next candidate time, 1 s, past the key picture at 0.8 s.
            damages = {{"pictures cut short in its second group", cutShort(11, 14), 1.0}};
        }
        for (const Damage &damage : damages) {
            SCOPED_TRACE(clips[c].name.toStdString() + ", " + damage.what);
            const QString damaged = paths[c] + QStringLiteral("-damaged.ts");
            writeFile(damaged, withoutPackets(whole, damage.dropped));
            const QUrl source = QUrl::fromLocalFile(damaged);
            const QString still = damaged + QStringLiteral(".png");
            const auto written = VideoPipeline::writeStillFrame(source, 0.5, QStringLiteral("public.png"), std::nullopt,
                                                               std::nullopt, still);
            const auto thumbnailAt = [&](double seconds) {
                return VideoPipeline::thumbnailFrame(source, 320, [&](std::optional<double>) { return seconds; }, {});
            };
            EXPECT_FALSE(thumbnailAt(0.5).has_value());
            const auto gif = VideoPipeline::writeAnimatedGIF(source, {160, 10, 10}, damaged + QStringLiteral(".gif"), {});
            ASSERT_FALSE(gif.has_value());
            EXPECT_EQ(gif.error(), VideoPipeline::Failure::damaged());
            if (!damage.stillFrom) {
                ASSERT_FALSE(written.has_value());
                EXPECT_EQ(written.error(), VideoPipeline::Failure::damaged());
                EXPECT_FALSE(QFileInfo::exists(still));
                continue;
            }
            ASSERT_TRUE(written.has_value());
            const qsizetype wanted = pictureFrom(originals[c], *damage.stillFrom);
            EXPECT_EQ(closestPicture(originals[c], QImage(still)).first, wanted);
            EXPECT_GE(psnr(QImage(still), originals[c][wanted].image), kSamePicture);
            const std::optional<QImage> thumbnail = thumbnailAt(*damage.stillFrom);
            ASSERT_TRUE(thumbnail.has_value());
            EXPECT_EQ(closestPicture(originals[c], *thumbnail).first, wanted);
        }
    }
}
