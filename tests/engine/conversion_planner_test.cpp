#include "engine/conversion_planner.h"
#include "engine/fixed_folder_access.h"
#include "engine/plan_request.h"
#include "engine/recipe_stamp.h"
#include "planner_test_support.h"
#include "platform/file_ops.h"
#include "platform/standard_folders.h"
#include "recipes/image_formats.h"

#include <QRegularExpression>

#include <numeric>

using namespace Tamble;
using namespace Tamble::ConversionPlanner;
using namespace Tamble::PlannerTesting;
using R = ConvertRecipe::Resize;
using Outcome = ResizePlan::Outcome;

namespace {

// How a request is planned beside its sources and recipe.
struct Planning
{
    JobUnit unit = JobUnit::files();
    bool ignoreFreshness = false; // the user asked to convert again
    QHash<QUrl, MediaFacts> media;
    std::shared_ptr<PathClaims> claims = std::make_shared<PathClaims>();
    bool samplesSizes = true;
};

class Planner : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    QString place(const char *fixture, const QString &relative) const
    {
        return PlannerTesting::place(dir.path(), QString::fromLatin1(fixture), relative);
    }

    // Plans the sources as one request of the preset "Web", as the queue's planning does, and
    // gives each source's outcome in their order.
    static QList<PlanOutcome> planned(const QList<SourceFile> &sources, const ConvertRecipe &recipe,
                                      const Planning &how = {})
    {
        const PlanRequest request{sources, recipe, QStringLiteral("Web"), how.unit, QUuid::createUuid(), how.samplesSizes};
        const ConversionPlan plan = planRequest(request, how.claims, how.ignoreFreshness, how.media);
        QList<PlanOutcome> outcomes;
        for (const SourceFile &source : sources) {
            const auto job = std::find_if(plan.jobs.cbegin(), plan.jobs.cend(),
                                          [&](const ConversionJob &j) { return j.sources.contains(source); });
            const auto skip = std::find_if(plan.skipped.cbegin(), plan.skipped.cend(),
                                           [&](const SkippedSource &s) { return s.source == source; });
            if (job != plan.jobs.cend()) {
                outcomes.append(PlanOutcome::job(*job));
            } else if (skip != plan.skipped.cend()) {
                outcomes.append(PlanOutcome::skip(skip->reason));
            } else {
                ADD_FAILURE() << "no outcome for " << source.url.fileName().toStdString();
                outcomes.append(PlanOutcome::skip(SkipReason::corruptSource()));
            }
        }
        return outcomes;
    }
    static PlanOutcome plannedOne(const SourceFile &source, const ConvertRecipe &recipe, const Planning &how = {})
    {
        return planned({source}, recipe, how).constFirst();
    }

    // The facts of media sources as the planning call would have probed them.
    static QHash<QUrl, MediaFacts> probed(const QList<QString> &paths)
    {
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls.append(QUrl::fromLocalFile(p));
        QHash<QUrl, MediaFacts> out;
        const auto facts = MediaFacts::probeAll(urls);
        for (auto it = facts.cbegin(); it != facts.cend(); ++it)
            out.insert(standardizedURL(it.key()), it.value());
        return out;
    }

    QTemporaryDir dir;
};

ConversionJob jobOf(const PlanOutcome &outcome)
{
    if (const SkipReason *reason = outcome.skipReason()) {
        ADD_FAILURE() << "skipped: " << reason->stableString().toStdString();
        return {};
    }
    return *outcome.plannedJob();
}

} // namespace

TEST(PlannerRules, ResizeDecisionsNeverEnlarge)
{
    struct Case { int width; int height; R resize; bool scaleApplies; Outcome expected; };
    const Case cases[] = {
        {4000, 3000, R::longEdge(1920), false, Outcome::longEdge(1920)},
        {4000, 3000, R::longEdge(4000), false, Outcome::unchanged()},
        {4000, 3000, R::longEdge(5000), false, Outcome::unchanged()},
        {4000, 3000, R::longEdge(0), false, Outcome::unchanged()},
        {500, 400, R::fit(1000, 1000), false, Outcome::unchanged()},
        {4000, 3000, R::fit(1000, 1000), false, Outcome::longEdge(1000)},
        {4000, 3000, R::fit(800, 1200), false, Outcome::longEdge(800)}, // the narrower side decides
        {4000, 3000, R::percent(100), false, Outcome::unchanged()},
        {4000, 3000, R::percent(0), false, Outcome::unchanged()},
        {4000, 3000, R::percent(50), false, Outcome::longEdge(2000)},
        {25, 10, R::percent(50), false, Outcome::longEdge(13)}, // 12.5 rounds away from zero
        {4000, 3000, R::scale(0.5), true, Outcome::longEdge(2000)},
        {4000, 3000, R::scale(0.5), false, Outcome::scaleNotApplicable()},
        {4000, 3000, R::scale(1.5), true, Outcome::unchanged()},
        {4000, 3000, R::none(), false, Outcome::unchanged()},
        {0, 0, R::longEdge(100), false, Outcome::unchanged()},
        {0, 0, R::scale(0.5), false, Outcome::unchanged()}, // nothing known comes first
    };
    for (const Case &c : cases) {
        const Outcome got = resizeDecision(c.width, c.height, c.resize, c.scaleApplies);
        const auto *edge = std::get_if<Outcome::LongEdge>(&got.value);
        EXPECT_EQ(got, c.expected) << c.width << "x" << c.height << " -> " << (edge ? edge->pixels : -1);
    }

    const auto probe = [](int w, int h, std::optional<int> dpi) { return ResizePlan::ImageProbe{w, h, dpi, 1}; };
    EXPECT_EQ(scaledPixelSize(probe(4000, 3000, 72), Outcome::longEdge(1920)), probe(1920, 1440, 72));
    EXPECT_EQ(scaledPixelSize(probe(3000, 4000, std::nullopt), Outcome::longEdge(1000)), probe(750, 1000, std::nullopt));
    EXPECT_EQ(scaledPixelSize(probe(1, 4000, std::nullopt), Outcome::longEdge(100)), probe(1, 100, std::nullopt))
        << "a side is at least one pixel";
    EXPECT_EQ(scaledPixelSize(probe(40, 30, 144), Outcome::scaleNotApplicable()), probe(40, 30, 144));
    EXPECT_FALSE(scaledPixelSize(std::nullopt, Outcome::unchanged()).has_value());

    EXPECT_TRUE(scaleApplies(QStringLiteral("icon@2x.png"), InputKind::image, std::nullopt));
    EXPECT_TRUE(scaleApplies(QStringLiteral("Clip@3X.mov"), InputKind::video, std::nullopt));
    EXPECT_FALSE(scaleApplies(QStringLiteral("clip.mov"), InputKind::video, probe(40, 30, 300)));
    EXPECT_FALSE(scaleApplies(QStringLiteral("icon@2x-old.png"), InputKind::image, probe(40, 30, 72)));
    EXPECT_TRUE(scaleApplies(QStringLiteral("print.png"), InputKind::image, probe(40, 30, 144)));
    EXPECT_FALSE(scaleApplies(QStringLiteral("print.png"), InputKind::image, probe(40, 30, 143)));
}

TEST_F(Planner, AdmitsSourcesByKindAndSourceType)
{
    const SourceFile jpeg = source(place("intake/photo.jpg", QStringLiteral("a.jpg")));
    const SourceFile png = source(place("intake/image.png", QStringLiteral("b.png")));
    const SourceFile pdf = source(place("pdf/plain.pdf", QStringLiteral("c.pdf")));
    ConvertRecipe pngOnly = recipe("public.jpeg");
    pngOnly.sourceTypes = QSet<QString>{QStringLiteral("public.png"), QStringLiteral("com.example.unknown")};
    ConvertRecipe images = recipe("public.jpeg");
    images.sourceTypes = QSet<QString>{QStringLiteral("public.image")}; // conformance counts
    ConvertRecipe nothing = recipe("public.jpeg");
    nothing.appliesTo.clear();

    struct Case { const SourceFile &source; const ConvertRecipe &recipe; std::optional<SkipReason> expected; };
    const Case cases[] = {
        {png, pngOnly, std::nullopt},
        {jpeg, pngOnly, SkipReason::notThisPresetsSource(QStringLiteral("public.jpeg"))},
        {pdf, pngOnly, SkipReason::unsupportedType(QStringLiteral("com.adobe.pdf"))},
        {jpeg, images, std::nullopt},
        {jpeg, nothing, SkipReason::unsupportedType(QStringLiteral("public.jpeg"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(admissionRefusal(c.source, c.recipe), c.expected) << c.source.url.fileName().toStdString();
}

TEST_F(Planner, PlansStillImagesTypeResizeNameAndQuality)
{
    place("planner/photo-4000x3000.jpg", QStringLiteral("photo.jpg"));
    place("intake/photo.jpg", QStringLiteral("small.jpg"));
    place("intake/photo.jpg", QStringLiteral("icon@2x.jpg"));
    place("intake/photo.jpg", QStringLiteral("Shot.JPEG"));
    place("intake/rotated-144dpi.jpg", QStringLiteral("print.jpg"));
    place("intake/image.png", QStringLiteral("image.png"));
    place("intake/camera.dng", QStringLiteral("raw.dng"));
    place("pdf/plain.pdf", QStringLiteral("doc.pdf"));

    const bool heicsWritable = writableImageTypeIdentifiers().contains(QStringLiteral("public.heics"));
    const bool heicWritable = writableImageTypeIdentifiers().contains(QStringLiteral("public.heic"));
    const auto with = [](ConvertRecipe r, auto change) { change(r); return r; };
    const ConvertRecipe jpeg = recipe("public.jpeg");
    struct Case
    {
        const char *file;
        ConvertRecipe recipe;
        Outcome resize;
        std::optional<std::pair<int, int>> size;
        const char *output;
        const char *outputType;
        std::optional<const char *> fellBackFrom;
        std::optional<double> quality;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", with(jpeg, [](auto &r) { r.resize = R::longEdge(1920); }), Outcome::longEdge(1920),
         std::pair{1920, 1440}, "photo 2.jpg", "public.jpeg", {}, 0.8}, // photo.jpg itself is taken
        {"photo.jpg", with(jpeg, [](auto &r) { r.resize = R::longEdge(5000); }), Outcome::unchanged(),
         std::pair{4000, 3000}, "photo 2.jpg", "public.jpeg", {}, 0.8},
        {"photo.jpg", with(jpeg, [](auto &r) { r.resize = R::percent(50); r.nameTemplate = QStringLiteral("{name}-{w}x{h}"); }),
         Outcome::longEdge(2000), std::pair{2000, 1500}, "photo-2000x1500.jpg", "public.jpeg", {}, 0.8},
        {"icon@2x.jpg", with(jpeg, [](auto &r) { r.resize = R::scale(0.5); r.nameTemplate = QStringLiteral("{name}-{format}-{preset}-{n}"); }),
         Outcome::longEdge(20), std::pair{20, 15}, "icon@2x-JPEG-Web-1.jpg", "public.jpeg", {}, 0.8},
        {"small.jpg", with(jpeg, [](auto &r) { r.resize = R::scale(0.5); r.output = ConvertRecipe::Output::type(QStringLiteral("public.png")); }),
         Outcome::scaleNotApplicable(), std::pair{40, 30}, "small.png", "public.png", {}, {}},
        {"print.jpg", with(jpeg, [](auto &r) { r.resize = R::scale(0.5); r.output = ConvertRecipe::Output::type(QStringLiteral("org.webmproject.webp")); }),
         Outcome::longEdge(20), std::pair{15, 20}, "print.webp", "org.webmproject.webp", {}, 0.8},
        {"image.png", with(jpeg, [](auto &r) { r.output = ConvertRecipe::Output::type(QStringLiteral("public.heic")); r.quality = ConvertRecipe::Quality::manual(150); }),
         Outcome::unchanged(), std::pair{40, 30}, heicWritable ? "image.heic" : "image.jpg",
         heicWritable ? "public.heic" : "public.jpeg", heicWritable ? std::optional<const char *>() : "public.heic", 1.0},
        {"Shot.JPEG", with(jpeg, [](auto &r) { r.output = ConvertRecipe::Output::keepSource(); r.quality = ConvertRecipe::Quality::manual(0); }),
         Outcome::unchanged(), std::pair{40, 30}, "Shot 2.JPEG", "public.jpeg", {}, 0.01}, // the source's own extension, as written
        {"raw.dng", with(jpeg, [](auto &r) { r.output = ConvertRecipe::Output::keepSource(); }),
         Outcome::unchanged(), std::pair{24, 32}, "raw.png", "public.png", {}, {}}, // cannot write raw: PNG, no fallback noted
        {"small.jpg", with(jpeg, [](auto &r) { r.output = ConvertRecipe::Output::type(QStringLiteral("com.example.nothing")); }),
         Outcome::unchanged(), std::pair{40, 30}, "small 2.jpg", "public.jpeg", {}, 0.8},
        {"doc.pdf", with(jpeg, [](auto &r) { r.appliesTo = {InputKind::pdf}; r.output = ConvertRecipe::Output::type(QStringLiteral("public.png")); }),
         Outcome::unchanged(), std::nullopt, "doc.png", "public.png", {}, {}},
        {"doc.pdf", with(jpeg, [](auto &r) { r.appliesTo = {InputKind::pdf}; r.output = ConvertRecipe::Output::keepSource(); }),
         Outcome::unchanged(), std::nullopt, "doc 2.pdf", "com.adobe.pdf", {}, {}}, // rewritten by the PDF pipeline
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.output);
        const ConversionJob job = jobOf(plannedOne(source(path(QString::fromLatin1(c.file))), c.recipe));
        EXPECT_EQ(job.resize, c.resize);
        EXPECT_EQ(job.pixelWidth.has_value(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(job.pixelWidth, c.size->first);
            EXPECT_EQ(job.pixelHeight, c.size->second);
        }
        EXPECT_EQ(job.output.url.toLocalFile(), path(QString::fromUtf8(c.output)));
        EXPECT_EQ(job.outputType.identifier(), QString::fromLatin1(c.outputType));
        EXPECT_EQ(job.fellBackFrom ? std::optional<QString>(job.fellBackFrom->identifier()) : std::nullopt,
                  c.fellBackFrom ? std::optional<QString>(QString::fromLatin1(*c.fellBackFrom)) : std::nullopt);
        ASSERT_EQ(job.quality.has_value(), c.quality.has_value());
        if (c.quality) {
            EXPECT_DOUBLE_EQ(*job.quality, *c.quality);
        }
        EXPECT_EQ(job.presetName, QStringLiteral("Web"));
        EXPECT_EQ(job.sources.size(), 1);
        EXPECT_FALSE(job.videoPlan.has_value());
        EXPECT_FALSE(job.id.isNull());
    }

    if (!heicsWritable) {
        const ConversionJob job = jobOf(plannedOne(source(path(QStringLiteral("small.jpg"))), recipe("public.heics")));
        EXPECT_EQ(job.outputType, UTType::jpeg());
        EXPECT_EQ(job.fellBackFrom, Tamble::Testing::knownType("public.heics")) << "a named type that cannot be written is noted";
    }
}

TEST_F(Planner, UniqueNamesCountFromTwoToNineHundredNinetyNineThenTakeEightHexDigits)
{
    const SourceFile src = source(place("intake/image.png", QStringLiteral("in/x.png")));
    const SourceFile numbered = source(place("intake/image.png", QStringLiteral("in/x 5.png")));
    const ConvertRecipe r = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    const auto plannedName = [&](const SourceFile &s) {
        const ConversionJob job = jobOf(plannedOne(s, r));
        return std::pair{job.output.url.fileName(), job.output.conflictSuffixed};
    };

    EXPECT_EQ(plannedName(src), std::pair(QStringLiteral("x.jpg"), false));
    touch(path(QStringLiteral("in/out/x.jpg")));
    EXPECT_EQ(plannedName(src), std::pair(QStringLiteral("x 2.jpg"), true));
    touch(path(QStringLiteral("in/out/x 2.jpg")));
    EXPECT_EQ(plannedName(src), std::pair(QStringLiteral("x 3.jpg"), true));
    touch(path(QStringLiteral("in/out/x 5.jpg")));
    EXPECT_EQ(plannedName(numbered), std::pair(QStringLiteral("x 3.jpg"), true)) << "a trailing number is a counter";
    for (int n = 3; n <= 999; ++n)
        touch(path(QStringLiteral("in/out/x %1.jpg").arg(n)));
    const auto [last, suffixed] = plannedName(src);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^x [0-9A-F]{8}\\.jpg$")).match(last).hasMatch()) << last.toStdString();
    EXPECT_TRUE(suffixed);

    // Two sources of one plan that render to one name: the second is placed under a unique name.
    // Names that differ only in letter case are two files and keep their own names.
    const SourceFile a = source(place("intake/image.png", QStringLiteral("two/a.png")));
    const SourceFile b = source(place("intake/photo.jpg", QStringLiteral("two/a.jpg")));
    const SourceFile c = source(place("intake/photo.jpg", QStringLiteral("two/A.jpg")));
    const QList<PlanOutcome> three = planned({a, b, c}, r);
    const ConversionJob first = jobOf(three.at(0));
    const ConversionJob second = jobOf(three.at(1));
    const ConversionJob third = jobOf(three.at(2));
    EXPECT_EQ(first.output.url.toLocalFile(), path(QStringLiteral("two/out/a.jpg")));
    EXPECT_EQ(second.output.url.toLocalFile(), path(QStringLiteral("two/out/a 2.jpg")));
    EXPECT_TRUE(second.output.conflictSuffixed);
    EXPECT_EQ(third.output.url.toLocalFile(), path(QStringLiteral("two/out/A.jpg")));
    EXPECT_FALSE(third.output.conflictSuffixed);
}

TEST_F(Planner, ReplaceOriginalWritesInPlaceOrTrashesTheSource)
{
    ConvertRecipe replace = recipe("public.jpeg");
    replace.conflict = ConvertRecipe::Conflict::replaceOriginal;
    ConvertRecipe zipped = replace;
    zipped.packaging = ConvertRecipe::Packaging::zip;

    const SourceFile jpeg = source(place("intake/photo.jpg", QStringLiteral("x.jpg")));
    const SourceFile png = source(place("intake/image.png", QStringLiteral("y.png")));
    const SourceFile blocked = source(place("intake/image.png", QStringLiteral("z.png")));
    touch(path(QStringLiteral("z.jpg")));
    QDir().mkpath(pasteStagingFolder().value());
    const SourceFile pasted = source(place("intake/photo.jpg", pasteStagingFolder().value() + QStringLiteral("/paste.jpg")));

    struct Case { const SourceFile &source; ConvertRecipe recipe; QString url; PlannedOutput flags; bool claimFirst; const char *what; };
    const auto flags = [](bool suffixed, bool trashes, bool inPlace) { return PlannedOutput{QUrl(), suffixed, trashes, inPlace}; };
    const std::vector<Case> cases = {
        {jpeg, replace, path(QStringLiteral("x.jpg")), flags(false, true, true), false, "JPEG to JPEG converts in place"},
        {png, replace, path(QStringLiteral("y.jpg")), flags(false, true, false), false, "PNG to a free JPEG, PNG trashed"},
        {blocked, replace, path(QStringLiteral("z 2.jpg")), flags(true, true, false), false, "JPEG name taken: unique, PNG still trashed"},
        {jpeg, replace, path(QStringLiteral("x 2.jpg")), flags(true, false, false), true, "own path claimed: unique, source kept"},
        {png, zipped, path(QStringLiteral("y.jpg")), flags(false, false, false), false, "a zip never replaces"},
        {jpeg, zipped, path(QStringLiteral("x 2.jpg")), flags(true, false, false), false, "a zip keeps both"},
        {pasted, replace, downloadsFolder() + QStringLiteral("/paste.jpg"), flags(false, false, false), false, "pasted: Downloads, keep both"},
    };
    for (const Case &c : cases) {
        Planning how;
        if (c.claimFirst)
            how.claims->claim(c.source.url.toLocalFile());
        const ConversionJob job = jobOf(plannedOne(c.source, c.recipe, how));
        EXPECT_EQ(job.output.url.toLocalFile(), c.url) << c.what;
        EXPECT_EQ(job.output.conflictSuffixed, c.flags.conflictSuffixed) << c.what;
        EXPECT_EQ(job.output.trashesSource, c.flags.trashesSource) << c.what;
        EXPECT_EQ(job.output.writesInPlace, c.flags.writesInPlace) << c.what;
        EXPECT_TRUE(how.claims->contains(c.url)) << "the chosen path is claimed: " << c.what;
    }
}

TEST_F(Planner, EarlierOutputsWithTheSameStampAndAtMostTwoSecondsOlderAreAlreadyConverted)
{
    if (!keepsAttributes(dir.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    const ConvertRecipe r = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("Tamble")));
    const QString sourcePath = place("intake/image.png", QStringLiteral("a.png"));
    const QDateTime sourceTime = QDateTime::currentDateTime().addSecs(-3600);
    ASSERT_TRUE(Testing::setModified(sourcePath, sourceTime));
    const SourceFile src = source(sourcePath);
    const QString earlier = path(QStringLiteral("Tamble/a.jpg"));
    const QString expected = recipeStamp(*recipeStampJson(r), sourcePath);

    struct Case { std::optional<QString> stamp; double offsetSeconds; bool ignore; bool fresh; const char *what; };
    const Case cases[] = {
        {expected, -1.5, false, true, "same stamp, 1.5 s older"},
        {expected, 100, false, true, "same stamp, newer"},
        {expected, -2.5, false, false, "same stamp, 2.5 s older"},
        {QStringLiteral("0000000000000000"), 10, false, false, "another stamp"},
        {expected.left(15), 10, false, false, "a short stamp never matches"},
        {std::nullopt, 10, false, false, "no stamp"},
        {expected, -1.5, true, false, "the user asked to convert again"},
    };
    for (const Case &c : cases) {
        QFile::remove(earlier);
        touch(earlier);
        if (c.stamp)
            writeRecipeStamp(earlier, *c.stamp);
        ASSERT_TRUE(Testing::setModified(earlier, sourceTime.addMSecs(qint64(c.offsetSeconds * 1000))));
        Planning how;
        how.ignoreFreshness = c.ignore;
        const PlanOutcome outcome = plannedOne(src, r, how);
        if (c.fresh) {
            EXPECT_EQ(outcome, PlanOutcome::skip(SkipReason::alreadyConverted())) << c.what;
        } else {
            EXPECT_EQ(jobOf(outcome).output.url.toLocalFile(), path(QStringLiteral("Tamble/a 2.jpg"))) << c.what;
        }
    }

    // Without a modification date nothing counts as fresh.
    writeRecipeStamp(earlier, expected);
    ASSERT_TRUE(Testing::setModified(earlier, sourceTime));
    SourceFile undated = src;
    undated.modifiedAt.reset();
    EXPECT_TRUE(plannedOne(undated, r).plannedJob());

    // A source is never its own earlier output, even when it carries the stamp.
    ConvertRecipe inPlace = recipe("public.png");
    writeRecipeStamp(sourcePath, recipeStamp(*recipeStampJson(inPlace), sourcePath));
    EXPECT_EQ(jobOf(plannedOne(source(sourcePath), inPlace)).output.url.toLocalFile(), path(QStringLiteral("a 2.png")));

    // A PDF turned into pages: its earlier output is a folder named like the output.
    ConvertRecipe pages = recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("Tamble")));
    pages.appliesTo = {InputKind::pdf};
    const QString pdfPath = place("pdf/plain.pdf", QStringLiteral("doc.pdf"));
    const SourceFile pdf = source(pdfPath);
    QDir().mkpath(path(QStringLiteral("Tamble/doc")));
    writeRecipeStamp(path(QStringLiteral("Tamble/doc")), recipeStamp(*recipeStampJson(pages), pdfPath));
    EXPECT_EQ(plannedOne(pdf, pages), PlanOutcome::skip(SkipReason::alreadyConverted()));
}

TEST_F(Planner, OutputFoldersFollowTheDestination)
{
    const QString root = path(QStringLiteral("Drop"));
    const SourceFile deep = source(place("intake/photo.jpg", QStringLiteral("Drop/2021/May/a.jpg")));
    const SourceFile loose = source(place("intake/photo.jpg", QStringLiteral("Desk/b.jpg")));
    QDir().mkpath(pasteStagingFolder().value());
    const SourceFile pasted = source(place("intake/photo.jpg", pasteStagingFolder().value() + QStringLiteral("/p.jpg")));
    QDir().mkpath(path(QStringLiteral("Chosen")));
    const QByteArray bookmark = FolderBookmark().makeBookmark(path(QStringLiteral("Chosen"))).value();
    const JobUnit folder = JobUnit::folder(QUrl::fromLocalFile(root));
    using D = ConvertRecipe::Destination;

    struct Case { const SourceFile &source; D destination; JobUnit unit; std::optional<QString> folder; const char *what; };
    const std::vector<Case> cases = {
        {deep, D::sameFolder(), folder, path(QStringLiteral("Drop/Tamble/2021/May")), "a dropped folder is mirrored"},
        {deep, D::mirror(QStringLiteral("Small")), folder, path(QStringLiteral("Drop/Small/2021/May")), "named mirror"},
        {deep, D::mirror(QStringLiteral("../..")), folder, path(QStringLiteral("Drop/Tamble/2021/May")), "not a plain name"},
        {loose, D::ask(), JobUnit::files(), path(QStringLiteral("Desk")), "loose files stay beside their sources"},
        {loose, D::mirror(QStringLiteral("Out")), JobUnit::files(), path(QStringLiteral("Desk/Out")), "mirror beside the file"},
        {deep, D::fixed(bookmark, QStringLiteral("/nowhere")), folder, path(QStringLiteral("Chosen")), "bookmarked folder"},
        {loose, D::fixed(QByteArray(), path(QStringLiteral("Stored"))), JobUnit::files(), path(QStringLiteral("Stored")), "stored path"},
        {pasted, D::sameFolder(), JobUnit::files(), downloadsFolder(), "pasted images go to Downloads"},
        {pasted, D::fixed(bookmark, QString()), JobUnit::files(), path(QStringLiteral("Chosen")), "unless a folder is fixed"},
        {loose, D::fixed(QByteArray(), QStringLiteral("relative/out")), JobUnit::files(), std::nullopt, "a relative path names no folder"},
        {loose, D::fixed(QByteArray(), QString()), JobUnit::files(), std::nullopt, "nothing stored"},
        // The folder the preset names, never one that ".." leads to.
        {loose, D::fixed(QByteArray(), path(QStringLiteral("Chosen/../Desk"))), JobUnit::files(), std::nullopt,
         "a path through .. names no folder"},
    };
    for (const Case &c : cases) {
        Planning how;
        how.unit = c.unit;
        const PlanOutcome outcome = plannedOne(c.source, recipe("public.png", c.destination), how);
        if (!c.folder) {
            EXPECT_EQ(outcome, PlanOutcome::skip(SkipReason::destinationUnavailable())) << c.what;
            continue;
        }
        EXPECT_EQ(QFileInfo(jobOf(outcome).output.url.toLocalFile()).path(), *c.folder) << c.what;
    }
    FixedFolderAccess::shared().closeAll();
}

TEST_F(Planner, EstimatesSampleTwentyFourSourcesAndCalibrateTheRest)
{
    // Under a byte budget: the smaller of the table and the budget, no quality, nothing sampled.
    const SourceFile big = source(place("planner/photo-4000x3000.jpg", QStringLiteral("big.jpg")));
    ConvertRecipe budget = recipe("public.jpeg");
    budget.quality = ConvertRecipe::Quality::targetBytes(500000);
    QList<ConversionJob> budgeted;
    for (const auto &[resize, estimate] : {std::pair{R::longEdge(1920), qint64(342835)}, std::pair{R::none(), qint64(500000)}}) {
        budget.resize = resize;
        const ConversionJob job = jobOf(plannedOne(big, budget));
        EXPECT_FALSE(job.quality.has_value());
        EXPECT_EQ(job.targetBytes, 500000);
        EXPECT_EQ(job.estimatedBytes, estimate); // 124,000 bytes per megapixel x 2.7648 megapixels
        budgeted.append(job);
    }

    // Manual quality: the first 24 sources are sampled, the rest get their own bytes at the rate
    // the samples came out at.
    ConvertRecipe manual = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    QList<SourceFile> many;
    for (int i = 1; i <= 26; ++i)
        many.append(source(place("intake/photo.jpg", QStringLiteral("many/%1.jpg").arg(i))));
    QList<ConversionJob> jobs;
    for (const PlanOutcome &outcome : planned(many, manual))
        jobs.append(jobOf(outcome));
    ASSERT_EQ(jobs.size(), 26);
    const qint64 table = qint64(80000 + (124000 - 80000) * 0.5) * 1200 / 1000000; // 102,000 x 0.0012
    ASSERT_TRUE(jobs.first().estimatedBytes.has_value());
    const qint64 sampled = *jobs.first().estimatedBytes;
    EXPECT_NE(sampled, table);
    EXPECT_EQ(jobs.at(23).estimatedBytes, sampled);
    for (int i : {24, 25}) {
        ASSERT_TRUE(jobs.at(i).estimatedBytes.has_value());
        EXPECT_NEAR(double(*jobs.at(i).estimatedBytes), double(sampled), 1.0) << "table " << table;
    }

    // Without sampling and with no table entry there is nothing to say; PDF output is never estimated.
    const SourceFile plain = source(place("intake/photo.jpg", QStringLiteral("other/1.jpg")));
    Planning unsampled;
    unsampled.samplesSizes = false;
    EXPECT_FALSE(jobOf(plannedOne(plain, recipe("com.compuserve.gif"), unsampled)).estimatedBytes.has_value());
    EXPECT_TRUE(jobOf(plannedOne(plain, recipe("com.compuserve.gif"))).estimatedBytes.has_value())
        << "a GIF is sampled though the table does not know it";
    ConvertRecipe rewrite = recipe("com.adobe.pdf");
    rewrite.appliesTo = {InputKind::pdf};
    EXPECT_FALSE(jobOf(plannedOne(source(place("pdf/plain.pdf", QStringLiteral("d.pdf"))), rewrite)).estimatedBytes.has_value());

    // What was test-encoded: the first 24 sources alone, nothing under the budget.
    QList<int> first24(24);
    std::iota(first24.begin(), first24.end(), 0);
    EXPECT_EQ(sampledSources(many, jobs.first()), first24);
    for (const ConversionJob &job : budgeted)
        EXPECT_TRUE(sampledSources({big}, job).isEmpty()) << "a budget samples nothing";
}

// Whether a budget job is held to its source's size is settled while planning (it reads the
// header for a location), so a shared budget is split without touching the files.
TEST_F(Planner, ABudgetJobIsHeldToItsSourceSizeUnlessItMustBeRewritten)
{
    const QString located = place("engine/located.jpg", QStringLiteral("located.jpg"));
    const QString plain = place("intake/photo.jpg", QStringLiteral("plain.jpg"));
    const QString png = place("intake/image.png", QStringLiteral("image.png"));
    struct Case { const char *what; QString path; ConvertRecipe::Metadata metadata; bool held; };
    const Case cases[] = {
        {"a location to remove", located, ConvertRecipe::Metadata::stripLocation, false},
        {"a location kept", located, ConvertRecipe::Metadata::keepAll, true},
        {"no location", plain, ConvertRecipe::Metadata::stripLocation, true},
        {"another format", png, ConvertRecipe::Metadata::stripLocation, false},
    };
    for (const Case &c : cases) {
        ConvertRecipe budget = recipe("public.jpeg");
        budget.quality = ConvertRecipe::Quality::targetBytes(500000);
        budget.metadata = c.metadata;
        EXPECT_EQ(jobOf(plannedOne(source(c.path), budget)).heldToSourceSize, c.held) << c.what;
    }
    EXPECT_FALSE(jobOf(plannedOne(source(plain), recipe("public.jpeg"))).heldToSourceSize) << "no budget, nothing to hold";
}

TEST_F(Planner, PlansVideoAndAudioFromProbedFacts)
{
    const QString clip = place("media/h264_aac.mp4", QStringLiteral("clip.mp4"));
    const QString retina = place("media/h264_aac.mp4", QStringLiteral("clip@2x.mp4"));
    const QString undecodable = place("media/undecodable.mp4", QStringLiteral("broken.mp4"));
    const QString locked = place("media/protected.mp4", QStringLiteral("locked.mp4"));
    const QString sound = place("media/audio.m4a", QStringLiteral("song.m4a"));
    const QString damaged = place("media/truncated.mp4", QStringLiteral("damaged.mp4"));
    const auto media = probed({clip, retina, undecodable, locked, sound});

    ConvertRecipe h264 = mediaTarget(InputKind::video, "MP4 (H.264)");
    h264.destination = ConvertRecipe::Destination::mirror(QStringLiteral("out"));
    ConvertRecipe m4a = mediaTarget(InputKind::video, "M4A");
    m4a.destination = h264.destination;
    ConvertRecipe smaller = h264;
    smaller.resize = R::scale(0.5);
    ConvertRecipe budget = h264;
    budget.quality = ConvertRecipe::Quality::targetBytes(10000);
    // A preset that takes sound as well as video, and makes video of both.
    ConvertRecipe anyMedia = h264;
    anyMedia.appliesTo = {InputKind::video, InputKind::audio};
    Planning withFacts;
    withFacts.media = media;

    struct Case { QString file; ConvertRecipe recipe; std::optional<SkipReason> skip; const char *what; };
    const std::vector<Case> cases = {
        {locked, h264, SkipReason::drmProtected(), "protected pictures"},
        {undecodable, h264, SkipReason::unreadableFormat(MediaFacts::videoCodecName(QStringLiteral("mp4v"))), "pictures that do not decode"},
        {damaged, h264, SkipReason::corruptSource(), "no facts for a playable type"},
        {sound, anyMedia, SkipReason::noVideoTrack(), "a video asked of sound"},
    };
    for (const Case &c : cases) {
        SourceFile s = source(c.file);
        if (c.file == damaged) // intake refuses it; planning meets it when it broke after intake
            s = SourceFile{QUrl::fromLocalFile(damaged), Tamble::Testing::knownType("public.mpeg-4"), InputKind::video, 2727, QDateTime::currentDateTime()};
        EXPECT_EQ(plannedOne(s, c.recipe, withFacts), PlanOutcome::skip(*c.skip)) << c.what;
    }
    const SourceFile foreign{QUrl::fromLocalFile(path(QStringLiteral("x.avi"))), *UTType::fromIdentifier(QStringLiteral("public.avi")),
                             InputKind::video, 10, std::nullopt};
    EXPECT_EQ(plannedOne(foreign, h264, withFacts), PlanOutcome::skip(SkipReason::unreadableFormat(QStringLiteral("public.avi"))));

    // A re-encode into MP4: the plan, the facts, the size and a rate estimate travel in the job.
    const SourceFile clipSource = source(clip);
    const ConversionJob job = jobOf(plannedOne(clipSource, h264, withFacts));
    ASSERT_TRUE(job.videoPlan.has_value());
    ASSERT_TRUE(job.mediaFacts.has_value());
    EXPECT_EQ(job.mediaFacts, media.value(standardizedURL(clipSource.url)));
    EXPECT_EQ(job.outputType, Tamble::Testing::knownType("public.mpeg-4"));
    EXPECT_EQ(job.output.url.toLocalFile(), path(QStringLiteral("out/clip.mp4")));
    EXPECT_EQ(job.outputKind(), InputKind::video);
    EXPECT_EQ(job.pixelWidth, 320);
    EXPECT_EQ(job.pixelHeight, 180);
    EXPECT_FALSE(job.quality.has_value());
    EXPECT_EQ(job.estimatedBytes, SizeEstimator::videoBytes(*job.videoPlan, *job.mediaFacts, clipSource.byteSize, std::nullopt));
    EXPECT_TRUE(job.estimatedBytes.has_value());

    // A scale factor applies to a video only by its name.
    EXPECT_EQ(jobOf(plannedOne(clipSource, smaller, withFacts)).resize, Outcome::scaleNotApplicable());
    EXPECT_EQ(jobOf(plannedOne(source(retina), smaller, withFacts)).resize, Outcome::longEdge(160));

    const ConversionJob capped = jobOf(plannedOne(clipSource, budget, withFacts));
    EXPECT_EQ(capped.targetBytes, 10000);
    EXPECT_LE(capped.estimatedBytes.value_or(0), 10000);

    // Undecodable pictures still give their sound.
    Planning blind;
    blind.media = media;
    blind.media[standardizedURL(clipSource.url)].isVideoDecodable = false;
    EXPECT_EQ(plannedOne(clipSource, h264, blind), PlanOutcome::skip(SkipReason::unreadableFormat(QStringLiteral("H.264"))));
    const ConversionJob audio = jobOf(plannedOne(clipSource, m4a, blind));
    EXPECT_EQ(audio.outputKind(), InputKind::audio);
    EXPECT_EQ(audio.output.url.fileName(), QStringLiteral("clip.m4a"));
    EXPECT_EQ(audio.pixelWidth, 320) << "the stored picture size of a source with video";
}
