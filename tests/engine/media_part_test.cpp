// The media part as the program loads it: found beside the program's parts (the built one for a
// program in the build folder), refused, with its path and the reason, when it cannot be used (as
// a copy of the render helper among its parts finds it), and unloaded once nothing holds it.
#include "pipelines/isolated_render.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/media_part.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <dlfcn.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// Whether a file whose name holds `name` is mapped into this process.
bool mapped(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(name);
}

// Whether this process holds `path` open.
bool holdsOpen(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target)
            return true;
    }
    return false;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(MediaPart, TheBuiltPartsAnswerThroughTheirTablesEachForItsOwnLibraries)
{
    const auto media = MediaPart::load();
    ASSERT_TRUE(media) << media.error().toStdString();
    EXPECT_EQ((*media)->version, MediaPart::kVersion);
    EXPECT_TRUE((*media)->hasDemuxer("mov"));
    // The media part holds no PDF call: those come from the PDF part alone.
    EXPECT_EQ((*media)->pageCount, nullptr);
    EXPECT_EQ((*media)->openPageRenderer, nullptr);
    EXPECT_EQ(&**MediaPart::load(), &**media) << "loaded once";

    const auto loaded = MediaPart::loadPDF();
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    EXPECT_EQ((*loaded)->version, MediaPart::kVersion);
    EXPECT_EQ((*loaded)->probe, nullptr);
    EXPECT_EQ((*loaded)->transcode, nullptr);
    const QString pdf = fixturePath(QStringLiteral("pdf/a4-pages.pdf"));
    EXPECT_EQ((*loaded)->pageCount(QUrl::fromLocalFile(pdf)), 2);
    // A renderer made in the part is used and destroyed by the program.
    auto renderer = (*loaded)->openPageRenderer(pdf);
    ASSERT_TRUE(renderer);
    EXPECT_EQ((*renderer)->pageSize(1), QSizeF(842, 595));
    const auto page = (*renderer)->renderPage(0, 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(71, 100));
    EXPECT_EQ(&**MediaPart::loadPDF(), &**loaded) << "loaded once";
}

// The window lets the media part go once a run is over; the next video loads FFmpeg again, and what the
// part returned before stays readable without it.
TEST(MediaPart, APartNothingHoldsIsUnloadedAndTheNextVideoLoadsItAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QUrl source = QUrl::fromLocalFile(fixturePath(QStringLiteral("media/h264_aac.mp4")));
    const auto convert = [&](const QString &name) {
        VideoPipeline::Request request;
        request.source = source;
        request.facts = MediaFacts::probe(source).value_or(MediaFacts());
        request.plan = {VideoPlan::Mode::reencode({QStringLiteral("avc1"), 160, 90, std::nullopt, false, {}}),
                        VideoPlan::Audio::reencode(96), QStringLiteral("public.mpeg-4"), {}};
        const QString path = folder.filePath(name);
        const auto written = VideoPipeline::transcode(request, VideoPipeline::Sink::file(path), {});
        EXPECT_TRUE(written) << name.toStdString();
        return written && written->width == 160 && VideoPipeline::isPlayableOutput(path, false);
    };

    const std::optional<MediaFacts> facts = MediaFacts::probe(source);
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->audioTracks.size(), 1);
    EXPECT_TRUE(convert(QStringLiteral("first.mp4")));
    EXPECT_TRUE(mapped("tamble-media.so"));
    EXPECT_TRUE(mapped("libavcodec.so"));
    // Loaded by the part on its first filter (the scaling), and let go with it.
    EXPECT_TRUE(mapped("libavfilter.so"));

    EXPECT_TRUE(MediaPart::unloadUnused());
    EXPECT_FALSE(mapped("tamble-media.so"));
    EXPECT_FALSE(mapped("libavcodec.so"));
    EXPECT_FALSE(mapped("libavfilter.so"));
    // Made by the part, read after it went.
    EXPECT_EQ(facts->videoCodec, QStringLiteral("avc1"));
    EXPECT_EQ(facts->audioTracks[0].codec, QStringLiteral("aac "));
    EXPECT_EQ(*MediaFacts::probe(source), *facts);

    EXPECT_TRUE(convert(QStringLiteral("second.mp4")));
    EXPECT_TRUE(mapped("tamble-media.so"));
    // A call under way holds the part: a video converting on another thread is not pulled from
    // under it, and the part is unloaded again after it.
    std::atomic<bool> unloadedDuring = false;
    std::atomic<int> progressCalls = 0;
    VideoPipeline::Request request;
    request.source = source;
    request.facts = *facts;
    request.plan = {VideoPlan::Mode::reencode({QStringLiteral("avc1"), 160, 90, std::nullopt, false, {}}),
                    VideoPlan::Audio::reencode(96), QStringLiteral("public.mpeg-4"), {}};
    const auto written = VideoPipeline::transcode(request, VideoPipeline::Sink::file(folder.filePath(QStringLiteral("third.mp4"))),
                                                  [&](double) {
                                                      ++progressCalls;
                                                      unloadedDuring = unloadedDuring || MediaPart::unloadUnused();
                                                  });
    EXPECT_TRUE(written);
    EXPECT_GT(progressCalls, 0);
    EXPECT_FALSE(unloadedDuring);
    EXPECT_TRUE(mapped("tamble-media.so"));
    EXPECT_TRUE(MediaPart::unloadUnused());
    EXPECT_FALSE(mapped("tamble-media.so"));
    EXPECT_FALSE(MediaPart::unloadUnused()) << "nothing left to unload";

    // A probe keeps its opening for the conversion that usually follows, with a thread that closes it
    // when its time is up. Unloading the part closes it at once and ends that thread, so no code of
    // the part is left to run.
    const int threadsBefore = threadCount();
    ASSERT_TRUE(MediaFacts::probe(source));
    EXPECT_TRUE(holdsOpen(source.toLocalFile()));
    EXPECT_GT(threadCount(), threadsBefore);
    EXPECT_TRUE(MediaPart::unloadUnused());
    EXPECT_FALSE(holdsOpen(source.toLocalFile()));
    EXPECT_EQ(threadCount(), threadsBefore);
}


// The render helper, as installed among the program's parts, loads the media part from its own
// folder. There a part that is missing, not a library, a library that is no part, or a part of
// another build is refused: the helper answers a video's picture with none, and its log names the
// file it tried and why.
TEST(MediaPart, APartThatCannotBeUsedIsRefusedNamingItsFile)
{
    const QString video = fixturePath(QStringLiteral("media/h264_aac.mp4"));
    // The library that holds zlib's entry, whatever its file is called here.
    QString zlib;
    if (void *library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL)) {
        Dl_info info{};
        if (void *entry = dlsym(library, "zlibVersion"); entry && dladdr(entry, &info) && info.dli_fname)
            zlib = QFile::decodeName(info.dli_fname);
    }
    ASSERT_FALSE(zlib.isEmpty()) << "zlib's library was not found";

    struct Case
    {
        std::optional<QString> part; // what lies in the part's place; none for nothing
        QByteArray text;             // or these bytes
        QString says;
    };
    const Case cases[] = {
        {std::nullopt, {}, QStringLiteral("No such file")},
        {std::nullopt, "not a shared object\n", QStringLiteral("cannot load the media part")},
        // A library that is no part: it has no entry.
        {zlib, {}, QStringLiteral("is no media part of this program")},
        {QStringLiteral(TAMBLE_STALE_MEDIA_PART), {},
         QStringLiteral("of another build of the program (table version %1, this program needs %2)")
             .arg(MediaPart::kVersion + 1)
             .arg(MediaPart::kVersion)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString parts = folder.filePath(QStringLiteral("lib/tamble"));
        ASSERT_TRUE(QDir().mkpath(parts));
        const QString helper = parts + QStringLiteral("/tamble-render");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_RENDER_HELPER), helper));
        const QString part = parts + QStringLiteral("/tamble-media.so");
        if (c.part)
            ASSERT_TRUE(QFile::copy(*c.part, part));
        else if (!c.text.isEmpty())
            Testing::writeFile(part, c.text);

        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(helper, {QStringLiteral("serve")});
        ASSERT_TRUE(process.waitForStarted());
        IsolatedRender::Wire::Request request;
        request.kind = IsolatedRender::Wire::Request::Kind::videoThumbnail;
        request.number = 64;
        request.path = video;
        process.write(IsolatedRender::Wire::requestBytes(request));
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(Testing::kStateWaitMs));
        EXPECT_EQ(process.exitCode(), 0);

        // The answer is "no picture"; the log names the file (for a missing one, where it looked).
        const QString log = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(log.contains(c.says)) << log.toStdString();
        EXPECT_TRUE(log.contains(folder.path()) && log.contains(QStringLiteral("tamble-media.so"))) << log.toStdString();
        if (c.part || !c.text.isEmpty()) {
            EXPECT_TRUE(log.contains(part)) << log.toStdString();
        }
        QBuffer answer;
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(IsolatedRender::Wire::writeImage(answer, std::nullopt));
        EXPECT_EQ(process.readAllStandardOutput(), IsolatedRender::Wire::readyBytes() + answer.data())
            << "ready, then no picture without the part";
    }
}
