// Camera raws whose sensor data is cut short, blank or not where the file says, through every
// factory preset and format target that takes images and at every size, planned and run as the
// queue does.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "recipes/format_targets.h"
#include "store/preset.h"
#include "support/camera_raw_maker.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// Where the value of `tag` of the first IFD of a little-endian TIFF lies (one value, four bytes at most).
qsizetype tagValueAt(const QByteArray &data, quint16 tag)
{
    const auto u16 = [&](qsizetype at) { return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8); };
    const qsizetype ifd = qsizetype(u16(4)) | qsizetype(u16(6)) << 16;
    for (int i = 0; i < u16(ifd); ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (u16(entry) == tag)
            return entry + 8;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

quint32 tagValue(const QByteArray &data, quint16 tag)
{
    const qsizetype at = tagValueAt(data, tag);
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(data[at + i]);
    return value;
}

// The whole raw with the offset of its one strip of sensor data (tag 273) pointing far past its
// end, padded to 12 kB.
QByteArray stripPastTheEnd()
{
    QByteArray data = readFile(fixturePath(QStringLiteral("images/camera.dng")));
    data.replace(tagValueAt(data, 273), 4, QByteArray(4, char(0xFF)));
    EXPECT_NE(data, readFile(fixturePath(QStringLiteral("images/camera.dng"))));
    data.append(QByteArray(12 * 1024 - data.size(), '\0'));
    return data;
}

struct Target
{
    QString name;
    ConvertRecipe recipe;
};

// Every preset and format target that takes images.
QList<Target> imageTargets()
{
    QList<Target> targets;
    for (const PresetSpec &preset : PresetSpec::all()) {
        if (preset.recipe.appliesTo.contains(InputKind::image))
            targets.append({preset.nameKey, preset.recipe});
    }
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::image))
        targets.append({target.name, target.recipe});
    return targets;
}

// Every preset and format target that takes images, each also at the sizes that send a raw down
// other roads: a small long edge (decoded at half size), a large one, a share of its size, and a
// byte budget (searched in memory).
QList<Target> everyImageTarget()
{
    QList<Target> targets = imageTargets();
    const QList<Target> base = targets;
    for (const Target &target : base) {
        if (target.recipe.merge != ConvertRecipe::Merge::perFile)
            continue;
        const std::pair<const char *, ConvertRecipe::Resize> sizes[] = {
            {"long edge 16", ConvertRecipe::Resize::longEdge(16)},
            {"long edge 4000", ConvertRecipe::Resize::longEdge(4000)},
            {"25 %", ConvertRecipe::Resize::percent(25)},
            {"full size", ConvertRecipe::Resize::none()},
        };
        for (const auto &[what, resize] : sizes) {
            Target sized = target;
            sized.name += QStringLiteral(" at ") + QString::fromLatin1(what);
            sized.recipe.resize = resize;
            targets.append(sized);
        }
        Target budget = target;
        budget.name += QStringLiteral(" within 2 kB");
        budget.recipe.quality = ConvertRecipe::Quality::targetBytes(2000);
        targets.append(budget);
    }
    return targets;
}

// The outcome of one raw through one recipe that replaces originals (where a picture of nothing
// passed off as converted costs the most), or none when the recipe plans nothing for it.
std::optional<ConversionOutcome> convertedAlone(const QString &source, const Target &target)
{
    PlanRequest request;
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(source));
    const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value);
    if (!accepted) {
        ADD_FAILURE() << "not taken in";
        return std::nullopt;
    }
    request.sources = {accepted->file};
    request.recipe = target.recipe;
    request.recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    request.presetName = target.name;
    request.targetID = QUuid::createUuid();
    const ConversionPlan plan = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
    // A preset for other sources (HEIC only, say) plans nothing for a raw.
    if (plan.jobs.isEmpty())
        return std::nullopt;
    EXPECT_EQ(plan.jobs.size(), 1);
    ConversionRunner runner(ConversionRunner::Budget{1, 60});
    const RunSummary summary = runner.run(plan.jobs, plan.skipped, QUuid::createUuid(), {}, {});
    EXPECT_EQ(summary.outcomes.size(), 1);
    return summary.outcomes.value(0).outcome;
}

// A damaged raw is a skipped file whatever the target: nothing written beside it, the original as it was.
void expectDamaged(const QString &source, const Target &target)
{
    const QByteArray original = readFile(source);
    const auto outcome = convertedAlone(source, target);
    if (!outcome)
        return;
    EXPECT_EQ(*outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
        << (outcome->skipReason() ? outcome->skipReason()->stableString().toStdString() : "converted");
    // The destination folder a preset names may be left, empty.
    const QDir dir = QFileInfo(source).dir();
    QStringList files;
    for (const QString &entry : treeEntries(dir.path())) {
        if (!QFileInfo(dir.filePath(entry)).isDir())
            files.append(entry);
    }
    EXPECT_EQ(files, QStringList{QFileInfo(source).fileName()});
    EXPECT_EQ(readFile(source), original);
}

// A whole raw is a picture through a target that plans it: an output is written.
void expectConverts(const std::string &what, const QByteArray &bytes, const Target &target)
{
    SCOPED_TRACE(what + " through " + target.name.toStdString());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("shot.dng"));
    writeFile(source, bytes);
    const auto outcome = convertedAlone(source, target);
    if (!outcome)
        return;
    const ConversionResult *result = outcome->result();
    // A byte budget below what any picture of this raw takes may leave it short, never damaged.
    ASSERT_NE(result, nullptr) << outcome->skipReason()->stableString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(result->outputs.value(0).toLocalFile()));
}

} // namespace

TEST(DamagedRaw, FailsThroughEveryImagePresetAndWholeRawsConvert)
{
    QStringList converting;
    const QByteArray farStrip = stripPastTheEnd();
    for (const PresetSpec &preset : PresetSpec::all()) {
        if (!preset.recipe.appliesTo.contains(InputKind::image))
            continue;
        for (const char *fixture : {"camera_cut.dng", "camera_blank.dng", "strip past the end", "camera.dng"}) {
            SCOPED_TRACE(preset.nameKey.toStdString() + " with " + fixture);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString source = dir.filePath(QStringLiteral("shot.dng"));
            if (QLatin1StringView(fixture) == QLatin1StringView("strip past the end"))
                writeFile(source, farStrip);
            else
                ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("images/") + QLatin1StringView(fixture)), source));
            QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const Target target{preset.nameKey, preset.recipe};
            if (QLatin1StringView(fixture) != QLatin1StringView("camera.dng")) {
                expectDamaged(source, target);
                continue;
            }
            const auto outcome = convertedAlone(source, target);
            if (!outcome)
                continue;
            ASSERT_NE(outcome->result(), nullptr) << outcome->skipReason()->stableString().toStdString();
            EXPECT_TRUE(QFileInfo::exists(outcome->result()->outputs.value(0).toLocalFile()));
            converting.append(preset.nameKey);
        }
    }
    EXPECT_TRUE(converting.contains(QStringLiteral("preset.raw_to_jpeg.name"))) << converting.join(u' ').toStdString();
}

// Strips whose offsets point past the end of the file, in the shapes cameras and tools write: the
// verdict comes from the file's data alone, the same for every target and size.
TEST(DamagedRaw, StripsOutsideTheFileFailAtEverySizeAndTargetAndWholeStripsConvert)
{
    using Strips = CameraRawShape::Strips;
    constexpr auto LosslessJPEG = CameraRawShape::Compression::losslessJPEG;
    struct Shape
    {
        const char *what;
        CameraRawShape shape;
    };
    const Shape damaged[] = {
        {"its only strip outside", {96, 64, 16, 0, Strips::firstOutside, true, false, 0}},
        {"every strip outside", {96, 64, 16, 8, Strips::allOutside, true, false, 0}},
        {"later strips outside, other data after the first", {96, 64, 16, 8, Strips::laterOutside, true, false, 40000}},
        {"later 8-bit strips outside, other data after the first", {96, 64, 8, 8, Strips::laterOutside, true, false, 40000}},
        {"later strips outside, their data still after the first", {96, 64, 16, 8, Strips::laterOutside, false, false, 0}},
        {"a preview first, later strips outside", {96, 64, 16, 8, Strips::laterOutside, true, true, 40000}},
        {"a preview first, every strip outside", {96, 64, 16, 8, Strips::allOutside, true, true, 40000}},
        {"later 8-bit tiles outside", {96, 64, 8, 0, Strips::laterOutside, true, false, 0, 32}},
        {"later lossless JPEG tiles outside", {96, 64, 16, 0, Strips::laterOutside, true, true, 0, 32, LosslessJPEG}},
        // A camera's whole picture described, its data stripped: some 13 kB of header and preview.
        {"the camera's size in lossless JPEG tiles, none in the file",
         {3474, 2314, 16, 0, Strips::allOutside, true, true, 0, 256, LosslessJPEG}},
    };
    const Shape whole[] = {
        {"one strip", {96, 64, 16, 0, Strips::inFile, true, false, 0}},
        {"strips of 8 rows, a preview first", {96, 64, 16, 8, Strips::inFile, true, true, 0}},
        {"8-bit strips", {96, 64, 8, 8, Strips::inFile, true, false, 0}},
    };
    const QList<Target> targets = everyImageTarget();
    QList<std::function<void()>> cases;
    for (const Shape &shape : damaged) {
        const QByteArray bytes = cameraRaw(shape.shape);
        for (const Target &target : targets) {
            cases.append([what = std::string(shape.what), bytes, target] {
                SCOPED_TRACE(what + " through " + target.name.toStdString());
                QTemporaryDir dir;
                ASSERT_TRUE(dir.isValid());
                const QString source = dir.filePath(QStringLiteral("shot.dng"));
                writeFile(source, bytes);
                expectDamaged(source, target);
            });
        }
    }
    // The same shapes with their strips in place are pictures, at every size.
    for (const Shape &shape : whole) {
        const QByteArray bytes = cameraRaw(shape.shape);
        for (const Target &target : targets) {
            if (target.recipe.merge != ConvertRecipe::Merge::perFile)
                continue;
            cases.append([what = std::string(shape.what), bytes, target] { expectConverts(what, bytes, target); });
        }
    }
    sideBySide(cases);
}

// Raws cut short as a copy interrupted while it was written leaves them, in each shape the tests
// make: where the sensor data begins, a third and two thirds into it, and just before the end.
// Each cut is damaged through every preset and format target (a file is judged as it is unpacked,
// before any size counts); the whole file converts through every target at every size.
TEST(DamagedRaw, RawsCutShortAtAnyPointOfTheirDataFailAndWholeOnesConvert)
{
    using Strips = CameraRawShape::Strips;
    constexpr auto LosslessJPEG = CameraRawShape::Compression::losslessJPEG;
    struct Raw
    {
        std::string what;
        QByteArray bytes;
        qsizetype dataStart;
    };
    QList<Raw> raws;
    const std::pair<const char *, CameraRawShape> shapes[] = {
        {"16-bit strips", {96, 64, 16, 8, Strips::inFile, true, false, 0}},
        {"8-bit strips, a preview first", {96, 64, 8, 8, Strips::inFile, true, true, 0}},
        {"8-bit tiles", {96, 64, 8, 0, Strips::inFile, true, false, 0, 32}},
        {"16-bit tiles", {96, 64, 16, 0, Strips::inFile, true, false, 0, 32}},
        {"lossless JPEG tiles, a preview first", {96, 64, 16, 0, Strips::inFile, true, true, 0, 32, LosslessJPEG}},
    };
    for (const auto &[what, shape] : shapes)
        raws.append({what, cameraRaw(shape), cameraRawDataStart(shape)});
    const QByteArray fixture = readFile(fixturePath(QStringLiteral("images/camera.dng")));
    raws.append({"the camera.dng fixture", fixture, qsizetype(tagValue(fixture, 273))});

    const QList<Target> cutTargets = imageTargets();
    const QList<Target> targets = everyImageTarget();
    QList<std::function<void()>> cases;
    for (const Raw &raw : std::as_const(raws)) {
        const qsizetype data = raw.bytes.size() - raw.dataStart;
        ASSERT_GT(data, 64) << raw.what;
        for (const qsizetype cut : {raw.dataStart, raw.dataStart + data / 3, raw.dataStart + 2 * data / 3,
                                    raw.bytes.size() - 16}) {
            const QByteArray bytes = raw.bytes.left(cut);
            for (const Target &target : cutTargets) {
                cases.append([what = raw.what + " cut at " + std::to_string(cut) + " of " + std::to_string(raw.bytes.size()),
                              bytes, target] {
                    SCOPED_TRACE(what + " through " + target.name.toStdString());
                    QTemporaryDir dir;
                    ASSERT_TRUE(dir.isValid());
                    const QString source = dir.filePath(QStringLiteral("shot.dng"));
                    writeFile(source, bytes);
                    expectDamaged(source, target);
                });
            }
        }
        for (const Target &target : targets) {
            if (target.recipe.merge != ConvertRecipe::Merge::perFile)
                continue;
            cases.append([what = raw.what + " whole", bytes = raw.bytes, target] { expectConverts(what, bytes, target); });
        }
    }
    sideBySide(cases);
}
