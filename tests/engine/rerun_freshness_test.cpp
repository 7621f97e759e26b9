// Re-runs convert only what is left: outputs that keep their source's name and folder, outputs
// handed back as sources and originals already replaced are all recognised by their stamps.
#include "engine/conversion_executor.h"
#include "engine/output_packager.h"
#include "engine/plan_request.h"
#include "engine/recipe_stamp.h"
#include "platform/trash.h"
#include "store/preset.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// A one-page PDF holding a noisy picture at a high resolution, which the shrinking preset makes smaller.
void writePicturePDF(const QString &path, int seed)
{
    QImage picture(900, 700, QImage::Format_RGB888);
    QRandomGenerator random(quint32(seed) + 11);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            line[x] = uchar(((x / 3 + y) % 200) + random.bounded(50));
    }
    QPdfWriter writer(path);
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.drawImage(QRect(0, 0, 2400, 1800), picture);
}

QList<SourceFile> intake(const QString &path)
{
    const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
    const auto *accepted = std::get_if<IntakeResult::Accepted>(&result.value);
    EXPECT_TRUE(accepted) << path.toStdString();
    return accepted ? QList<SourceFile>{accepted->file} : QList<SourceFile>{};
}

ConversionPlan planOne(const QString &path, const ConvertRecipe &recipe)
{
    const PlanRequest request{intake(path), recipe, QStringLiteral("test"), JobUnit::files(), QUuid::createUuid()};
    return ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
}

int imageWidth(const QString &path)
{
    return QImageReader(path).size().width();
}

class RerunFreshness : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString at(const QString &name) const { return dir.filePath(name); }
};

} // namespace

// Outputs under the source's own name get unique names; the next plan finds them by stamp, and
// the outputs themselves, planned as sources, are known as this recipe's work.
TEST_F(RerunFreshness, SameNameOutputsAndReplacedOriginalsAreNotConvertedAgain)
{
    const QString source = at(QStringLiteral("photo.jpg"));
    writePhotoJPEG(source, 400, 300, 1);
    const ConvertRecipe jpeg = imageRecipe(UTType::jpeg());

    const ConversionPlan first = planOne(source, jpeg);
    ASSERT_EQ(first.jobs.size(), 1);
    EXPECT_EQ(first.jobs[0].output.url.toLocalFile(), at(QStringLiteral("photo 2.jpg")));
    ASSERT_TRUE(ConversionExecutor().execute(first.jobs[0], {}, {}, {}));
    ASSERT_TRUE(QFileInfo::exists(at(QStringLiteral("photo 2.jpg"))));

    for (const QString &name : {QStringLiteral("photo.jpg"), QStringLiteral("photo 2.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const ConversionPlan again = planOne(at(name), jpeg);
        EXPECT_TRUE(again.jobs.isEmpty());
        ASSERT_EQ(again.skipped.size(), 1);
        EXPECT_EQ(again.skipped[0].reason, SkipReason::alreadyConverted());
    }
    // Another recipe is not fooled by the stamp of the first.
    ConvertRecipe other = jpeg;
    other.quality = ConvertRecipe::Quality::manual(60);
    EXPECT_EQ(planOne(source, other).jobs.size(), 1);

    // A replacing recipe that changes the format: the output standing where the original was
    // named is not converted again.
    const QString png = at(QStringLiteral("shot.png"));
    QImage(64, 48, QImage::Format_RGB32).save(png);
    ConvertRecipe replacing = imageRecipe(UTType::jpeg());
    replacing.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionPlan replaced = planOne(png, replacing);
    ASSERT_EQ(replaced.jobs.size(), 1);
    ASSERT_TRUE(ConversionExecutor().execute(replaced.jobs[0], {}, {}, {}));
    ASSERT_FALSE(QFileInfo::exists(png));
    const ConversionPlan afterReplace = planOne(at(QStringLiteral("shot.jpg")), replacing);
    EXPECT_TRUE(afterReplace.jobs.isEmpty());
}

// A file that only carries the stamp of another source under this recipe, or a stale one, is no
// earlier output; unique names past a gap are not searched.
TEST_F(RerunFreshness, OnlyAnOutputOfThisSourceCounts)
{
    const QString source = at(QStringLiteral("a.jpg"));
    writePhotoJPEG(source, 200, 150, 2);
    const ConvertRecipe jpeg = imageRecipe(UTType::jpeg());
    const QString sibling = at(QStringLiteral("a 2.jpg"));
    writePhotoJPEG(sibling, 200, 150, 3);

    writeRecipeStamp(sibling, recipeStamp(*recipeStampJson(jpeg), at(QStringLiteral("b.jpg"))));
    EXPECT_EQ(planOne(source, jpeg).jobs.size(), 1);

    writeRecipeStamp(sibling, recipeStamp(*recipeStampJson(jpeg), source));
    EXPECT_TRUE(planOne(source, jpeg).jobs.isEmpty());

    // Older than the source by more than two seconds: the source changed since.
    const QDateTime old = QFileInfo(source).lastModified().addSecs(-10);
    QFile file(sibling);
    ASSERT_TRUE(file.open(QFile::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(planOne(source, jpeg).jobs.size(), 1);
}

// Convert, kill midway, run again: every source is converted exactly once under every recipe.
TEST_F(RerunFreshness, ARunKilledMidwayAndRunAgainConvertsEachSourceOnce)
{
    const QString folder = at(QStringLiteral("batch"));
    QDir().mkpath(folder + QStringLiteral("/replace"));
    QStringList pdfs, clips, photos, halved;
    for (int n = 0; n < 3; ++n) {
        pdfs << folder + QStringLiteral("/doc%1.pdf").arg(n);
        writePicturePDF(pdfs.last(), n);
        photos << folder + QStringLiteral("/photo%1.jpg").arg(n);
        writePhotoJPEG(photos.last(), 1600, 1200, n);
        halved << folder + QStringLiteral("/replace/half%1.jpg").arg(n);
        writePhotoJPEG(halved.last(), 1600, 1200, 10 + n);
    }
    for (int n = 0; n < 2; ++n) {
        clips << folder + QStringLiteral("/clip%1.mp4").arg(n);
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("media/h264_aac.mp4")), clips.last()));
    }

    auto runHelper = [&](int killAfter) {
        QProcess helper;
        helper.start(QStringLiteral(TAMBLE_REPLAN_BATCH), {folder});
        EXPECT_TRUE(helper.waitForStarted());
        QByteArray output;
        int finished = 0;
        while (helper.state() == QProcess::Running && (killAfter == 0 || finished < killAfter)) {
            helper.waitForReadyRead(200);
            output += helper.readAllStandardOutput();
            finished = int(output.count("finished "));
        }
        if (killAfter > 0) {
            EXPECT_EQ(helper.state(), QProcess::Running) << "the batch ended before it could be killed";
            helper.kill();
        }
        if (helper.state() != QProcess::NotRunning) {
            EXPECT_TRUE(helper.waitForFinished(300000));
        }
        output += helper.readAllStandardOutput();
        return output;
    };

    const QByteArray killed = runHelper(3);
    EXPECT_TRUE(killed.startsWith("planned 11\n")) << killed.constData();
    const QByteArray rerun = runHelper(0);
    const QByteArray third = runHelper(0);
    EXPECT_TRUE(third.startsWith("planned 0\n")) << third.constData();

    const QList<PresetSpec> factory = PresetSpec::all();
    ConvertRecipe halve = imageRecipe(UTType::jpeg());
    halve.conflict = ConvertRecipe::Conflict::replaceOriginal;
    halve.resize = ConvertRecipe::Resize::percent(50);
    auto outputsOf = [&](const QString &source, const ConvertRecipe &recipe) {
        const QString expected = recipeStamp(*recipeStampJson(recipe), source);
        QStringList found;
        const QDir where = QFileInfo(source).dir();
        for (const QString &name : where.entryList(QDir::Files))
            if (readRecipeStamp(where.filePath(name)) == expected)
                found << name;
        return found;
    };
    for (const QString &pdf : pdfs)
        EXPECT_EQ(outputsOf(pdf, factory.at(4).recipe).size(), 1) << pdf.toStdString();
    for (const QString &clip : clips)
        EXPECT_EQ(outputsOf(clip, factory.at(10).recipe).size(), 1) << clip.toStdString();
    for (const QString &photo : photos)
        EXPECT_EQ(outputsOf(photo, imageRecipe(UTType::jpeg())).size(), 1) << photo.toStdString();
    for (const QString &half : halved) {
        EXPECT_EQ(outputsOf(half, halve), QStringList{QFileInfo(half).fileName()});
        EXPECT_EQ(imageWidth(half), 800) << "halved more than once: " << half.toStdString();
    }
    // Nothing but the sources and one output each: no third copy under another unique name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2 * (pdfs.size() + clips.size() + photos.size()));
}

// Names that differ only in letter case are two files on Linux: each gets its own output, and a
// re-run finds both done instead of writing another copy.
TEST_F(RerunFreshness, NamesThatDifferOnlyInCaseAreConvertedOnceEach)
{
    const QString lower = at(QStringLiteral("photo.png"));
    const QString upper = at(QStringLiteral("Photo.png"));
    QImage(40, 30, QImage::Format_RGB32).save(lower);
    QImage(50, 30, QImage::Format_RGB32).save(upper);
    const ConvertRecipe jpeg = imageRecipe(UTType::jpeg());
    auto planBoth = [&] {
        const PlanRequest request{intake(lower) + intake(upper), jpeg, QStringLiteral("test"), JobUnit::files(),
                                  QUuid::createUuid()};
        return ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
    };
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const ConversionPlan plan = planBoth();
        for (const ConversionJob &job : plan.jobs)
            ASSERT_TRUE(ConversionExecutor().execute(job, {}, {}, {}));
        if (run == 0) {
            ASSERT_EQ(plan.jobs.size(), 2);
            EXPECT_EQ(plan.jobs[0].output.url.toLocalFile(), at(QStringLiteral("photo.jpg")));
            EXPECT_EQ(plan.jobs[1].output.url.toLocalFile(), at(QStringLiteral("Photo.jpg")));
        } else {
            EXPECT_TRUE(plan.jobs.isEmpty());
        }
    }
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Photo.jpg"), QStringLiteral("Photo.png"), QStringLiteral("photo.jpg"),
                                  QStringLiteral("photo.png")}));
}

namespace {

enum class Delivery { zip, fixedFolder };

// What the first run's outputs record of their sources: what this version records, the stamp
// alone, the size and date without the content's fingerprint, or with a fingerprint of the first
// and the last 64 KiB (all written by earlier versions).
enum class Recorded { now, stampOnly, sizeAndDate, edges };

// An uncompressed greyscale TIFF of a given size: two scans of one size are files of one size,
// whatever they show. Rows of white margin at the top and the bottom are alike in every scan.
void writeScanTIFF(const QString &path, int width, int height, int seed, int marginRows = 0)
{
    const auto le16 = [](QByteArray &out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray &out, quint32 v) {
        le16(out, quint16(v & 0xffff));
        le16(out, quint16(v >> 16));
    };
    const quint32 pixels = quint32(width) * quint32(height);
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8 + pixels); // the directory follows the pixels
    QRandomGenerator random{quint32(seed)};
    for (quint32 i = 0; i < pixels; ++i) {
        const quint32 row = i / quint32(width);
        const bool margin = row < quint32(marginRows) || row >= quint32(height - marginRows);
        tiff.append(margin ? char(0xff) : char(((i % quint32(width)) + row + random.bounded(64)) & 0xff));
    }
    const quint32 entries[][2] = {{256, quint32(width)}, {257, quint32(height)}, {258, 8}, {259, 1}, {262, 1},
                                  {273, 8},              {277, 1},               {278, quint32(height)}, {279, pixels}};
    le16(tiff, quint16(std::size(entries)));
    for (const auto &entry : entries) {
        const bool shortValue = entry[0] == 258 || entry[0] == 259 || entry[0] == 262 || entry[0] == 277;
        le16(tiff, quint16(entry[0]));
        le16(tiff, shortValue ? 3 : 4);
        le32(tiff, 1);
        le32(tiff, entry[1]);
    }
    le32(tiff, 0);
    writeFile(path, tiff);
}

void keepOnlyAttributes(const QString &path, const QList<QByteArray> &kept)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray names(4096, '\0');
    const ssize_t size = ::listxattr(file.constData(), names.data(), size_t(names.size()));
    ASSERT_GE(size, 0);
    for (const QByteArray &name : names.left(size).split('\0')) {
        if (name.startsWith("user.") && !kept.contains(name)) {
            ASSERT_EQ(::removexattr(file.constData(), name.constData()), 0) << name.constData();
        }
    }
}

// Plans the files under the recipe, as a dropped folder or as loose files, converts what is
// planned and, for a zip recipe, packs the outputs into one archive. Returns the planned skips.
QHash<QString, SkipReason> convertAll(const QStringList &paths, const ConvertRecipe &recipe, const JobUnit &unit,
                                      Recorded recorded = Recorded::now)
{
    QList<SourceFile> sources;
    for (const QString &path : paths)
        sources += intake(path);
    const PlanRequest request{sources, recipe, QStringLiteral("Album"), unit, QUuid::createUuid()};
    const ConversionPlan plan = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
    QStringList outputs;
    QHash<QString, QString> sourceOf;
    for (const ConversionJob &job : plan.jobs) {
        const auto outcome = ConversionExecutor().execute(job, {}, {}, {});
        EXPECT_TRUE(outcome && outcome->result()) << job.sources.front().url.toLocalFile().toStdString();
        if (outcome && outcome->result()) {
            outputs += outcome->result()->outputs.front().toLocalFile();
            sourceOf.insert(outputs.last(), job.sources.front().url.toLocalFile());
        }
    }
    // What an earlier version wrote: the stamp and the mark alone, or a record of the source's size
    // and date alone.
    for (const QString &output : std::as_const(outputs)) {
        if (recorded == Recorded::stampOnly)
            keepOnlyAttributes(output, {recipeStampAttributeName(), recipeMarkAttributeName()});
        if (recorded == Recorded::sizeAndDate || recorded == Recorded::edges) {
            const auto record = readSourceRecord(output);
            EXPECT_TRUE(record);
            if (record && recorded == Recorded::sizeAndDate)
                writeSourceRecord(output, record->section(u' ', 0, 1));
            if (record && recorded == Recorded::edges) {
                const QByteArray source = readFile(sourceOf.value(output));
                const QByteArray edges = source.left(64 * 1024) + source.right(64 * 1024);
                writeSourceRecord(output, record->section(u' ', 0, 1) + u' '
                                              + QString::fromLatin1(QCryptographicHash::hash(edges, QCryptographicHash::Sha256).left(8).toHex()));
            }
        }
    }
    if (recipe.packaging == ConvertRecipe::Packaging::zip && !outputs.isEmpty()) {
        EXPECT_TRUE(OutputPackager::pack(outputs, QStringLiteral("Album")).has_value());
    }
    QHash<QString, SkipReason> skipped;
    for (const SkippedSource &skip : plan.skipped)
        skipped.insert(skip.source.url.toLocalFile(), skip.reason);
    return skipped;
}

} // namespace

// Sources of one name in different folders carry the same stamp, and an import keeps their old
// dates: an earlier output made from one of them says the other is already converted only when it
// does not record which file it was made from (made by an earlier version). Two scans of one size
// and one date are told apart by their content, also where only their middles differ, except by
// outputs that recorded only the size and date, or a fingerprint of the first and last 64 KiB.
TEST_F(RerunFreshness, ASourceNamedLikeAnotherIsConvertedUnlessAnOldOutputCannotTellThemApart)
{
    struct Case
    {
        const char *what;
        Delivery delivery;
        QStringList first;  // converted in the first run
        QString added;      // a different picture, copied in afterwards
        Recorded recorded;  // what the first run's outputs record of their sources
        bool addedIsConverted;
        bool margins = false; // scans alike but for their middle, larger than what is read whole
    };
    const QStringList camera{QStringLiteral("100CAM/IMG_0001.JPG"), QStringLiteral("101CAM/IMG_0002.JPG")};
    const QStringList scans{QStringLiteral("Batch1/scan_001.tif")};
    // An archive lies in the folder common to its outputs, which then takes in the next batch's.
    const QStringList packedScans{QStringLiteral("Batch1/scan_001.tif"), QStringLiteral("Batch2/scan_002.tif")};
    const QString scan = QStringLiteral("Batch2/scan_001.tif");
    const Case cases[] = {
        {"same name in two camera folders, zipped", Delivery::zip, camera, QStringLiteral("102CAM/IMG_0001.JPG"),
         Recorded::now, true},
        {"a name differing only in case, zipped", Delivery::zip, {QStringLiteral("A/IMG_1.jpg"), QStringLiteral("C/IMG_2.jpg")},
         QStringLiteral("B/img_1.JPG"), Recorded::now, true},
        {"same name from two folders into one folder", Delivery::fixedFolder, {QStringLiteral("A/IMG_1.jpg")},
         QStringLiteral("B/IMG_1.jpg"), Recorded::now, true},
        {"two scans of one size and date into one folder", Delivery::fixedFolder, scans, scan, Recorded::now, true},
        {"two scans of one size and date, zipped", Delivery::zip, packedScans, scan, Recorded::now, true},
        {"two scans with the same margins into one folder", Delivery::fixedFolder, scans, scan, Recorded::now, true,
         true},
        {"two scans with the same margins, zipped", Delivery::zip, packedScans, scan, Recorded::now, true, true},
        {"an old output whose fingerprint read the edges of a scan with margins", Delivery::fixedFolder, scans, scan,
         Recorded::edges, false, true},
        {"an old output whose fingerprint read the edges of a scan", Delivery::fixedFolder, scans, scan,
         Recorded::edges, true},
        {"an old archive without records", Delivery::zip, camera, QStringLiteral("102CAM/IMG_0001.JPG"),
         Recorded::stampOnly, false},
        {"an old output without a record", Delivery::fixedFolder, {QStringLiteral("A/IMG_1.jpg")},
         QStringLiteral("B/IMG_1.jpg"), Recorded::stampOnly, false},
        {"an old output recording the size and date of a scan", Delivery::fixedFolder, scans, scan,
         Recorded::sizeAndDate, false},
        {"an old archive recording the size and date of a scan", Delivery::zip, packedScans, scan, Recorded::sizeAndDate,
         false},
    };
    int caseNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = at(QStringLiteral("case%1/DCIM").arg(++caseNumber));
        const QString fixed = at(QStringLiteral("case%1/Out").arg(caseNumber));
        ConvertRecipe recipe = imageRecipe(UTType::png());
        JobUnit unit = JobUnit::folder(QUrl::fromLocalFile(root));
        if (c.delivery == Delivery::zip) {
            recipe.packaging = ConvertRecipe::Packaging::zip;
        } else {
            recipe.destination = ConvertRecipe::Destination::fixed(QByteArray(), fixed);
            unit = JobUnit::files();
        }
        const auto isScan = [](const QString &path) { return path.endsWith(QStringLiteral(".tif")); };
        const QDateTime taken = QDateTime::currentDateTime().addDays(-5);
        QStringList first;
        int seed = 0;
        for (const QString &name : c.first) {
            first << root + u'/' + name;
            QDir().mkpath(QFileInfo(first.last()).path());
            if (isScan(name) && c.margins)
                writeScanTIFF(first.last(), 1400, 1000, ++seed, 100);
            else if (isScan(name))
                writeScanTIFF(first.last(), 480, 400, ++seed);
            else
                writePhotoJPEG(first.last(), 320, 240, ++seed);
            ASSERT_TRUE(Testing::setModified(first.last(), taken));
        }
        const QHash<QString, SkipReason> firstRun = convertAll(first, recipe, unit, c.recorded);
        ASSERT_TRUE(firstRun.isEmpty());

        // A scan of the next batch has the same size and date; a photo is newer.
        const QString added = root + u'/' + c.added;
        QDir().mkpath(QFileInfo(added).path());
        if (isScan(added) && c.margins)
            writeScanTIFF(added, 1400, 1000, 50, 100);
        else if (isScan(added))
            writeScanTIFF(added, 480, 400, 50);
        else
            writePhotoJPEG(added, 320, 240, 50);
        ASSERT_TRUE(Testing::setModified(added, isScan(added) ? taken : taken.addDays(1)));
        if (isScan(added)) {
            const QByteArray before = readFile(first.first());
            const QByteArray now = readFile(added);
            ASSERT_EQ(now.size(), before.size());
            ASSERT_NE(now, before);
            if (c.margins) {
                ASSERT_EQ(now.left(64 * 1024), before.left(64 * 1024));
                ASSERT_EQ(now.right(64 * 1024), before.right(64 * 1024));
            }
        }

        // The whole folder again: what the first run converted is done, the new picture is not.
        const QHash<QString, SkipReason> again = convertAll(first + QStringList{added}, recipe, unit);
        for (const QString &path : std::as_const(first))
            EXPECT_EQ(again.value(path, SkipReason::cancelled()), SkipReason::alreadyConverted()) << path.toStdString();
        EXPECT_EQ(!again.contains(added), c.addedIsConverted);
        if (!c.addedIsConverted) {
            EXPECT_EQ(again.value(added, SkipReason::cancelled()), SkipReason::alreadyConverted());
        }

        // Once converted, the new picture is done too.
        const QHash<QString, SkipReason> third = convertAll(first + QStringList{added}, recipe, unit);
        EXPECT_EQ(third.size(), first.size() + 1);
    }
}
