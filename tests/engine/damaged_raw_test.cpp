// Camera raws whose sensor data is cut short or blank, through every factory preset that takes
// images, planned and run as the queue does.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "store/preset.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The whole raw with the offset of its one strip of sensor data (tag 273 of the first IFD of a
// little-endian TIFF) pointing far past its end, padded to 12 kB.
QByteArray stripPastTheEnd()
{
    QByteArray data = readFile(fixturePath(QStringLiteral("images/camera.dng")));
    const auto u16 = [&](qsizetype at) { return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8); };
    const qsizetype ifd = qsizetype(u16(4)) | qsizetype(u16(6)) << 16;
    for (int i = 0; i < u16(ifd); ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (u16(entry) == 273)
            data.replace(entry + 8, 4, QByteArray(4, char(0xFF)));
    }
    EXPECT_NE(data, readFile(fixturePath(QStringLiteral("images/camera.dng"))));
    data.append(QByteArray(12 * 1024 - data.size(), '\0'));
    return data;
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
            const QByteArray original = readFile(source);

            PlanRequest request;
            const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(source));
            const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value);
            ASSERT_NE(accepted, nullptr);
            request.sources = {accepted->file};
            request.recipe = preset.recipe;
            // Replacing originals is where a blank picture passed off as converted costs the most.
            request.recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
            request.presetName = preset.nameKey;
            request.targetID = QUuid::createUuid();
            const ConversionPlan plan = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
            // A preset for other sources (HEIC only, say) plans nothing for a raw.
            if (plan.jobs.isEmpty())
                continue;
            ASSERT_EQ(plan.jobs.size(), 1);

            ConversionRunner runner(ConversionRunner::Budget{1, 60});
            const RunSummary summary = runner.run(plan.jobs, plan.skipped, QUuid::createUuid(), {}, {});
            ASSERT_EQ(summary.outcomes.size(), 1);
            const ConversionOutcome &outcome = summary.outcomes[0].outcome;
            if (QLatin1StringView(fixture) == QLatin1StringView("camera.dng")) {
                ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
                EXPECT_TRUE(QFileInfo::exists(outcome.result()->outputs.value(0).toLocalFile()));
                converting.append(preset.nameKey);
                continue;
            }
            EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
                << (outcome.skipReason() ? outcome.skipReason()->stableString().toStdString() : "converted");
            // The destination folder a preset names may be left, empty.
            QStringList files;
            for (const QString &entry : treeEntries(dir.path())) {
                if (!QFileInfo(dir.filePath(entry)).isDir())
                    files.append(entry);
            }
            EXPECT_EQ(files, QStringList{QStringLiteral("shot.dng")});
            EXPECT_EQ(readFile(source), original);
        }
    }
    EXPECT_TRUE(converting.contains(QStringLiteral("preset.raw_to_jpeg.name"))) << converting.join(u' ').toStdString();
}
