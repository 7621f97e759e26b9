// Groups, their effective targets, and the operations that change them.
#include "queue_test_support.h"

#include "store/preset_identity.h"

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

// Feeds fixture files through a queue and checks which presets each resulting group converts to,
// and how toggling, replacing, editing, merging, suggesting and reconverting change that. A test
// takes files in, waits with takeIn() or settle(), edits a group's targets through its key, then
// reads the list back. Reading goes two ways: targetPresets() resolves a group to what it will
// really use, fallback included, while groupTargets() shows the lists kept by key. Edits start
// planning in the background, so the tests settle before they end and the fixture is torn down.
class QueueTargets : public QueueFixture
{
protected:
    // Goes through targetPresets(), so a key without a stored list still yields its kind's
    // default, and ids the store has lost are gone. List order is kept, which lets the tests
    // compare positions as well as membership.
    QList<QUuid> effective(const QueueGroup::Key &key)
    {
        QList<QUuid> ids;
        for (const Preset *preset : queue().targetPresets(key))
            ids.append(preset->id());
        return ids;
    }

    QUuid defaultID(InputKind kind) { return store().defaultPreset(kind)->id(); }
    QUuid factory(int ordinal) { return PresetIdentity::factoryPresetID(ordinal); }

    // Keys compare by value, so this one, built without a queue, matches the group that appears
    // once a loose image is taken in.
    const QueueGroup::Key looseImages = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
};

} // namespace

TEST_F(QueueTargets, GroupsComeInOrderOfFirstAppearanceWithTheSkippedGroupLast)
{
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("plain.pdf"));
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString folder = work(QStringLiteral("Trip"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Trip/a.png"));

    // The text file comes first on purpose: it ends up in the skipped group, which must still be
    // listed last. The other groups follow this order: pdf, image, folder.Trip.
    queue().intake({url(notes), url(pdf), url(photo), url(folder)});
    ASSERT_TRUE(settle());
    QStringList identifiers;
    QList<QueueGroup::Key> keys;
    QList<qsizetype> sizes;
    for (const QueueGroup &group : queue().groups()) {
        identifiers.append(group.key.identifier());
        keys.append(group.key);
        sizes.append(group.items.size());
    }
    EXPECT_EQ(identifiers, (QStringList{QStringLiteral("pdf"), QStringLiteral("image"), QStringLiteral("folder.Trip"),
                                        QStringLiteral("skipped")}));
    EXPECT_EQ(sizes, (QList<qsizetype>{1, 1, 1, 1}));
    EXPECT_EQ(queue().groupKeys(), keys) << "the keys alone come in the groups' order";

    const QueueGroup skipped = queue().groups().last();
    EXPECT_TRUE(queue().targetPresets(skipped).isEmpty());
    EXPECT_TRUE(queue().candidatePresets(skipped).isEmpty());
    // Having no candidates, the skipped group gets no suggestion, and the result tests false.
    EXPECT_FALSE(queue().addSuggestedTarget(QueueGroup::Key::skipped()));
    EXPECT_EQ(queue().targetIDs(skipped.items.first()), queue().targetPresets(looseImages))
        << "a rejected file counts as a loose image, whose group exists";
}

TEST_F(QueueTargets, TogglingTargetsKeepsTheLastOneAndOrder)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    // takeIn() returns once the photo is an item, with planning possibly still running. Target
    // edits don't need to wait for that; the settle() at the end does.
    takeIn({url(photo)});
    // A group without a stored choice converts to its kind's default.
    const auto loosePDFs = QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf);
    // No PDF was taken in, so nothing is stored under this key, yet the effective list below is
    // not empty.
    EXPECT_FALSE(queue().groupTargets().contains(loosePDFs));
    EXPECT_EQ(effective(loosePDFs), QList<QUuid>{defaultID(InputKind::pdf)});
    const QUuid fallback = defaultID(InputKind::image);
    const QUuid png = factory(6);
    EXPECT_EQ(effective(looseImages), QList<QUuid>{fallback});

    // addTarget() is a toggle: an id already in the list is taken out, unless it is the only one
    // there.
    queue().addTarget(fallback, looseImages);
    EXPECT_EQ(effective(looseImages), QList<QUuid>{fallback}) << "the last target is never toggled away";
    queue().addTarget(png, looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{fallback, png}));
    queue().addTarget(fallback, looseImages);
    EXPECT_EQ(effective(looseImages), QList<QUuid>{png});
    queue().addTarget(fallback, looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{png, fallback})) << "toggled back on at the end";

    // A target the store no longer knows drops out; with none left the default returns.
    Preset *own = addPreset(QStringLiteral("Own"), pngRecipe());
    const QUuid ownID = own->id();
    // From [png, fallback] the swap gives [ownID, fallback], and toggling fallback off leaves
    // [ownID]. Deleting that preset then empties the list of known targets, which is the case
    // under test.
    queue().replaceTarget(png, ownID, looseImages);
    queue().addTarget(fallback, looseImages);
    EXPECT_EQ(effective(looseImages), QList<QUuid>{ownID});
    store().deletePreset(own);
    EXPECT_EQ(effective(looseImages), QList<QUuid>{fallback});
    ASSERT_TRUE(settle());
}

TEST_F(QueueTargets, ReplacingATargetKeepsItsPlaceAndNeverDoublesAnID)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    takeIn({url(photo)});
    const QUuid fallback = defaultID(InputKind::image);
    const QUuid png = factory(6);
    const QUuid email = factory(1);
    queue().addTarget(png, looseImages);
    queue().addTarget(email, looseImages);
    ASSERT_EQ(effective(looseImages), (QList<QUuid>{fallback, png, email}));

    queue().replaceTarget(png, factory(8), looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{fallback, factory(8), email}));
    // The email preset already stands in the list, so the replaced entry is dropped instead of
    // becoming a second email: [fallback, factory(8), email] turns into [fallback, email].
    queue().replaceTarget(factory(8), email, looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{fallback, email})) << "the new id stands once";
    queue().replaceTarget(png, factory(3), looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{fallback, email, factory(3)})) << "an old id not there: appended";
    // Here the old id is missing and the new one is already present, so there is neither a place
    // to fill nor anything to append.
    queue().replaceTarget(png, email, looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{fallback, email, factory(3)}));
    queue().replaceTarget(png, email, QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf));
    EXPECT_FALSE(queue().groupTargets().contains(QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf)))
        << "no such group";
    ASSERT_TRUE(settle());
}

TEST_F(QueueTargets, EditingATargetMakesAnAdHocPresetAndComingBackRestoresTheBase)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    takeIn({url(photo)});
    const QUuid png = factory(6);
    queue().addTarget(png, looseImages);
    const ConvertRecipe factoryRecipe = store().preset(png)->recipe();

    // setTargetRecipe() returns the id that stands in the list afterwards, so callers must go on
    // with the returned id and not the one they passed in.
    EXPECT_EQ(queue().setTargetRecipe(factoryRecipe, QStringLiteral("gear"), png, looseImages), png)
        << "an unchanged recipe changes nothing";

    ConvertRecipe edited = factoryRecipe;
    edited.resize = ConvertRecipe::Resize::longEdge(64);
    const QUuid adHoc = queue().setTargetRecipe(edited, QStringLiteral("gear"), png, looseImages);
    EXPECT_NE(adHoc, png);
    EXPECT_EQ(store().basePreset(adHoc)->id(), png);
    // Index 1 because the image default holds index 0 and png was appended after it.
    EXPECT_EQ(effective(looseImages)[1], adHoc) << "in the edited target's place";
    EXPECT_TRUE(queue().chosenBaseIDs(looseImages).contains(png)) << "an edited copy counts as its base";

    // Editing an ad hoc preset again gives another id, but its base is still png and not the first
    // ad hoc preset, so bases don't chain.
    ConvertRecipe again = edited;
    again.resize = ConvertRecipe::Resize::longEdge(32);
    const QUuid second = queue().setTargetRecipe(again, QStringLiteral("gear"), adHoc, looseImages);
    EXPECT_NE(second, adHoc);
    EXPECT_EQ(store().basePreset(second)->id(), png);

    EXPECT_EQ(queue().setTargetRecipe(factoryRecipe, QStringLiteral("gear"), second, looseImages), png);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{defaultID(InputKind::image), png}));

    // The base already standing elsewhere in the list stays there once.
    const QUuid third = queue().setTargetRecipe(edited, QStringLiteral("gear"), png, looseImages);
    // The list holds third, not png itself, so this toggle adds png even though chosenBaseIDs()
    // would count png as chosen through its edited copy.
    queue().addTarget(png, looseImages);
    ASSERT_EQ(effective(looseImages), (QList<QUuid>{defaultID(InputKind::image), third, png}));
    // Restoring the factory recipe turns third back into png, which would then stand twice. The
    // edited entry goes and one png remains.
    queue().setTargetRecipe(factoryRecipe, QStringLiteral("gear"), third, looseImages);
    EXPECT_EQ(effective(looseImages), (QList<QUuid>{defaultID(InputKind::image), png}));
    ASSERT_TRUE(settle());
}

TEST_F(QueueTargets, AMergingTargetSpreadsToTheOtherKindsOfItsUnit)
{
    const QString folder = work(QStringLiteral("Scans"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Scans/a.jpg"));
    place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("Scans/b.pdf"));
    const QString loose = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("loose.pdf"));
    queue().intake({url(folder), url(loose)});
    ASSERT_TRUE(settle());
    // The folder is one unit with two groups, images and PDFs, while the loose PDF belongs to the
    // files() unit. A merge chosen for one group of a unit concerns the other group too.
    const auto folderImages = QueueGroup::Key::convertible(JobUnit::folder(url(folder)), InputKind::image);
    const auto folderPDFs = QueueGroup::Key::convertible(JobUnit::folder(url(folder)), InputKind::pdf);
    const auto loosePDFs = QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf);
    const QUuid imagesToPDF = factory(7);

    queue().addTarget(imagesToPDF, folderImages);
    EXPECT_EQ(queue().groupTargets().value(folderPDFs), QList<QUuid>{imagesToPDF})
        << "in place of the PDF group's untouched default";
    // A group that exists is listed in groupTargets() with its default, unlike the absent PDF
    // group in the toggling test.
    EXPECT_EQ(queue().groupTargets().value(loosePDFs), QList<QUuid>{defaultID(InputKind::pdf)})
        << "the loose files are another unit";

    // A PDF group with a choice of its own keeps it and gains the merge.
    ConvertRecipe pdfRecipe = ConvertRecipe::defaultRecipe();
    pdfRecipe.appliesTo = {InputKind::pdf};
    pdfRecipe.output = ConvertRecipe::Output::keepSource();
    const QUuid ownPDF = addPreset(QStringLiteral("Own PDF"), pdfRecipe)->id();
    // Toggles the merge off for the images, so that the same call two lines down switches it on
    // again and spreads it a second time, now to a PDF group holding ownPDF.
    queue().addTarget(imagesToPDF, folderImages);
    queue().replaceTarget(imagesToPDF, ownPDF, folderPDFs);
    queue().addTarget(imagesToPDF, folderImages);
    EXPECT_EQ(queue().groupTargets().value(folderPDFs), (QList<QUuid>{ownPDF, imagesToPDF}));
    ASSERT_TRUE(settle());
}

TEST_F(QueueTargets, CandidatesFollowSourceTypesAndSuggestionsSkipWhatIsChosen)
{
    const QString heic = place(QStringLiteral("intake/photo.heic"), QStringLiteral("photo.heic"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("Flat/image.png"));
    ConvertRecipe anyImage = pngRecipe();
    // A source type may be a general one: public.image covers both the HEIC and the PNG file.
    anyImage.sourceTypes = QSet<QString>{QStringLiteral("public.image")};
    Preset *generic = addPreset(QStringLiteral("Generic"), anyImage);
    ConvertRecipe unknown = pngRecipe();
    unknown.sourceTypes = QSet<QString>{QStringLiteral("com.example.nothing")};
    Preset *nowhere = addPreset(QStringLiteral("Nowhere"), unknown);

    // The PNG sits in a folder to keep it out of the loose image group. That gives two image
    // groups with different source types, the HEIC one first because it was given first.
    queue().intake({url(heic), url(work(QStringLiteral("Flat")))});
    ASSERT_TRUE(settle());
    const QList<QueueGroup> groups = queue().groups();
    ASSERT_EQ(groups.size(), 2);
    auto ids = [](const QList<Preset *> &presets) {
        QList<QUuid> out;
        for (const Preset *p : presets)
            out.append(p->id());
        return out;
    };
    const QList<QUuid> heicCandidates = ids(queue().candidatePresets(groups[0]));
    const QList<QUuid> pngCandidates = ids(queue().candidatePresets(groups[1]));
    EXPECT_TRUE(heicCandidates.contains(factory(3))) << "HEIC to JPEG takes a HEIC file";
    EXPECT_FALSE(pngCandidates.contains(factory(3)));
    EXPECT_TRUE(heicCandidates.contains(generic->id()) && pngCandidates.contains(generic->id()))
        << "a supertype takes every image";
    EXPECT_FALSE(heicCandidates.contains(nowhere->id()) || pngCandidates.contains(nowhere->id()));
    EXPECT_FALSE(heicCandidates.contains(factory(5))) << "PDF presets are not offered for images";

    // Read before the call below, which appends its suggestion to this same list.
    const QList<QUuid> chosen = queue().groupTargets().value(groups[0].key);
    const auto suggestion = queue().addSuggestedTarget(groups[0].key);
    ASSERT_TRUE(suggestion);
    // The suggestion is the first candidate not yet chosen: with candidates [A, B] and A chosen it
    // is B, with something else chosen it is A. Index 1 exists, as factory(3) and the generic
    // preset were both found among the candidates above.
    EXPECT_EQ(*suggestion, heicCandidates.first() == chosen.first() ? heicCandidates[1] : heicCandidates.first());
    EXPECT_EQ(queue().groupTargets().value(groups[0].key), chosen + QList<QUuid>{*suggestion});
    ASSERT_TRUE(settle());
}

TEST_F(QueueTargets, ReconvertPlansAgainDespiteFreshOutputsAndRuns)
{
    HeldWork held;
    // Opened at once, so no job is held back; the object serves here to count started jobs across
    // both runs.
    held.open();
    holdRuns(held);
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    queue().intake({url(photo)});
    ASSERT_TRUE(settle());
    const QUuid firstBatch = QUuid::createUuid();
    queue().startRun(firstBatch);
    ASSERT_TRUE(finishRun());
    const QUuid item = queue().items().first().id;
    // Kept from before reconvert(), which gives the item a new plan with new job ids.
    const QUuid firstJob = queue().items().first().jobIDs().first();

    queue().reconvert({item});
    // Checked without waiting, so reconvert() itself must clear the old outcome before it returns.
    // It also starts the next run, with no startRun() from the test.
    EXPECT_FALSE(queue().items().first().outputs.first().outcome);
    // The first run's report alone would satisfy finishRun(). One photo with one target makes one
    // job per run, so a count of 2 shows that the second run has begun its job.
    ASSERT_TRUE(Testing::waitUntil([&] { return held.started() == 2 && queue().phase().report(); }));
    ASSERT_TRUE(finishRun());
    EXPECT_NE(queue().items().first().jobIDs().first(), firstJob) << "planned anew";
    // The queue chose this batch id itself, so the test learns it from the report.
    const QUuid secondBatch = queue().phase().report()->batchID;
    EXPECT_NE(secondBatch, firstBatch) << "a run of its own batch";
    EXPECT_EQ(queue().latestUndoableBatchID(), secondBatch);
}
