/*
 * Checks which presets are offered for a selection of files, judged by file names and by the image
 * types a reader is said to support. Helpers build addresses, type sets and entries,
 * suitablePresets filters the entries, and the names left are compared in order. Most cases use
 * fixed image types so that they don't depend on the machine; the last test also asks for the
 * types this process can read.
 */
#include "finder-extension/selection_suitability.h"
#include "finder_test_support.h"
#include "shared/playable_media.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The paths need not exist, as QUrl doesn't look at the disk. A trailing slash is kept and is what
// marks a name such as Holiday/ as a folder.
QList<QUrl> urls(const QStringList &names)
{
    QList<QUrl> out;
    for (const QString &name : names)
        out.append(QUrl::fromLocalFile(QStringLiteral("/home/ana/") + name));
    return out;
}

// Image types are chosen by the test, while the audio and video types come from the shared list.
SuitabilityTypes typesReading(QSet<QString> images)
{
    return SuitabilityTypes{std::move(images), audiovisualTypeIdentifiers()};
}

// Leaving out the source types gives no value, which is distinct from passing an empty list; both
// forms are tested below.
PresetManifest::Entry entry(const char *name, QStringList kinds, std::optional<QStringList> sourceTypes = std::nullopt)
{
    return PresetManifest::Entry{QUuid::createUuid(), QString::fromUtf8(name), QStringLiteral("circle"), std::move(kinds),
                                 false, std::move(sourceTypes)};
}

} // namespace

// A file of a known but unsupported type adds nothing, while one that can't be judged, such as a
// folder or an unknown extension, keeps the whole manifest.
TEST(SelectionSuitability, KeepsTheEntriesThatSuitTheSelectedKindsInManifestOrder)
{
    const auto entries = fixtureManifest().presets;
    const QStringList all = entryNames(entries);
    const SuitabilityTypes withHeic = typesReading({"public.jpeg", "public.png", "public.heic"});
    const SuitabilityTypes withoutHeic = typesReading({"public.jpeg", "public.png"});
    // What a JPEG or PNG selection keeps, in manifest order. The HEIC preset is absent because its
    // source type is not selected.
    const QStringList images{"JPEG", "PNG", "For the web", "Anything"};

    struct Case
    {
        const char *what;
        QStringList selection;
        // A reference, so the type sets must outlive the table; both are locals declared before
        // it.
        const SuitabilityTypes &types;
        QStringList kept;
    };
    // Kinds and source types both have to match. For the web is dropped for PDFs alone, yet comes
    // back when a PNG is selected beside the PDF, since one suitable file is enough.
    const Case cases[] = {
        {"one JPEG", {"a.jpg"}, withHeic, images},
        {"PNGs only: the HEIC-only preset goes", {"a.png", "b.PNG"}, withHeic, images},
        {"one HEIC among PNGs suffices for the HEIC preset", {"a.heic", "b.png"}, withHeic,
         {"JPEG", "PNG", "For the web", "HEIC to JPEG", "Anything"}},
        {"HEIC the image reader does not list", {"a.heic"}, withoutHeic, {}},
        {"PDFs only: image entries and JPEG/PNG sources go", {"a.pdf", "b.pdf"}, withHeic, {"Compressed PDF", "Anything"}},
        {"a PDF and a PNG", {"a.pdf", "b.png"}, withHeic, {"JPEG", "PNG", "Compressed PDF", "For the web", "Anything"}},
        {"a QuickTime movie", {"clip.mov"}, withHeic, {"MP4 (H.264)", "Anything"}},
        {"an MP3", {"song.mp3"}, withHeic, {"M4A (AAC)", "Anything"}},
        {"an AVI movie gets no kind", {"clip.avi"}, withHeic, {}},
        {"an AVI beside a JPEG is ignored", {"clip.avi", "a.jpg"}, withHeic, images},
        {"text documents only", {"notes.txt", "page.html"}, withHeic, {}},
        {"nothing selected", {}, withHeic, {}},
        {"a folder after files keeps everything", {"notes.txt", "a.pdf", "Holiday/"}, withHeic, all},
        {"an extension the registry does not know keeps everything", {"a.jpg", "data.qqzz"}, withHeic, all},
        {"a file without an extension keeps everything", {"notes.txt", "Makefile"}, withHeic, all},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entryNames(suitablePresets(entries, urls(c.selection), c.types)), c.kept) << c.what;
}

// Values that aren't recognised, and an empty source list, act as if no limit were given. A
// recognised source type does narrow: for a.jpg the PNG entry goes, while public.image stays
// because JPEG conforms to it.
TEST(SelectionSuitability, UnknownKindsAndSourceTypesDoNotNarrow)
{
    const SuitabilityTypes types = typesReading({"public.jpeg", "public.png"});
    const QList<PresetManifest::Entry> entries{
        entry("no kinds", {}),
        entry("unknown kinds", {"hologram"}),
        entry("unknown source types", {"image"}, QStringList{"com.example.nothing"}),
        entry("empty source types", {"image"}, QStringList{}),
        entry("PNG sources", {"image"}, QStringList{"public.png"}),
        entry("image sources", {"image"}, QStringList{"public.image"}),
    };
    EXPECT_EQ(entryNames(suitablePresets(entries, urls({"a.jpg"}), types)),
              (QStringList{"no kinds", "unknown kinds", "unknown source types", "empty source types", "image sources"}));
    // A selection with no kind keeps nothing, not even the entries open to any kind.
    EXPECT_TRUE(suitablePresets(entries, urls({"a.txt"}), types).isEmpty());
}

// HEIC counts as readable when listed itself or through the broader HEIF type. An unknown
// identifier in the list is no match and does no harm.
TEST(SelectionSuitability, ReadableImagesAreListedOrConformToAListedType)
{
    EXPECT_TRUE(isReadableImage(UTType::heic(), {"public.heic"}));
    EXPECT_TRUE(isReadableImage(UTType::heic(), {"public.heif-standard"}));
    EXPECT_FALSE(isReadableImage(UTType::heic(), {"public.jpeg", "com.example.unknown"}));
    // What this machine's decoders read: the common formats and camera raw at least.
    const QSet<QString> &readable = SuitabilityTypes::process().imageSourceTypeIdentifiers;
    for (const UTType &type : {UTType::jpeg(), UTType::png(), UTType::tiff(), UTType::gif(), UTType::webP()})
        EXPECT_TRUE(isReadableImage(type, readable)) << type.identifier().toStdString();
    // The extension is looked up among image types, and the camera raw type found must be covered
    // by what the process reads.
    EXPECT_TRUE(isReadableImage(*UTType::fromFilenameExtension(u"nef", UTType::image()), readable));
    EXPECT_FALSE(isReadableImage(UTType::pdf(), readable));
}
