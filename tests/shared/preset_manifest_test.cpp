/*
 * Pins the preset manifest, the JSON document that lists presets, and the rules for reading it.
 * Decoding is lenient about optional, older and unknown members, but one defect in an entry
 * refuses the whole document. Encoding has to reproduce the fixture byte for byte. Reading a
 * published manifest goes a step further than decoding: it looks in the shared container and also
 * turns down a document of another version.
 */
#include "shared/app_group.h"
#include "shared/preset_manifest.h"
#include "support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::fixturePath;
using Tamble::Testing::readFile;
using Tamble::Testing::writeFile;

namespace {

QUuid uuidOf(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

// The value that the fixture text stands for, entry by entry. The three entries differ in their
// source types: none given, two given, and a list that is present but empty. The last two must
// stay distinct through a round trip, as must the first and the last. The umlaut and the slash in
// the second name check the escaping of the encoder.
PresetManifest fixtureManifest()
{
    return PresetManifest{
        3,
        {
            {uuidOf("54616D62-6C65-4101-8000-000000000001"), QStringLiteral("JPEG"), QStringLiteral("photo"),
             {QStringLiteral("image")}, true, std::nullopt},
            {uuidOf("0C6F3E1A-9B2D-4E57-8A10-3F2B7C9D4E11"), QStringLiteral("Für das Web / klein"),
             QStringLiteral("globe"), {QStringLiteral("image"), QStringLiteral("pdf")}, false,
             QStringList{QStringLiteral("public.jpeg"), QStringLiteral("public.png")}},
            {uuidOf("8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D"), QStringLiteral("Empty"), QStringLiteral("circle"), {},
             false, QStringList{}},
        },
    };
}

// A manifest around one entry object.
QByteArray withEntry(const char *entry)
{
    // The entry is pasted in as raw text, so a case can hold members or types that the encoder
    // would not write.
    return QByteArray(R"({"version":3,"presets":[)") + entry + "]}";
}

} // namespace

TEST(PresetManifest, RoundTripsTheFixtureTextExactly)
{
    const QByteArray text = readFile(fixturePath(QStringLiteral("shared/manifest_v3.json")));
    ASSERT_FALSE(text.isEmpty());
    const auto decoded = PresetManifest::decode(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, fixtureManifest());
    // Encoding starts from the value built by hand, not from the decoded one, so an error that
    // decoding and encoding share cannot cancel itself out.
    EXPECT_EQ(fixtureManifest().encode(), text);
}

TEST(PresetManifest, EntriesDecodeOptionalAndLegacyMembers)
{
    // One entry text with the values expected from it. An absent sourceTypes and a null one both
    // decode to nullopt, which is not the same as an empty list.
    struct Case
    {
        const char *entry;
        QStringList kinds;
        bool isFormat;
        std::optional<QStringList> sourceTypes;
    };
    const QString image = QStringLiteral("image"), pdf = QStringLiteral("pdf");
    const Case cases[] = {
        // the older Boolean members, gathered and sorted, when "kinds" is absent
        {R"({"id":"8e2a4b6c-1d3f-4a5b-9c7d-0e1f2a3b4c5d","name":"n","symbolName":"s","appliesToPDF":true,"appliesToImages":true})",
         {image, pdf}, false, std::nullopt},
        {R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","appliesToImages":false,"appliesToPDF":true})",
         {pdf}, false, std::nullopt},
        // "kinds" present: the older members are not looked at, not even a malformed one
        {R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","kinds":["video"],"appliesToImages":"yes"})",
         {QStringLiteral("video")}, false, std::nullopt},
        // "kinds" null counts as absent
        {R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","kinds":null,"appliesToImages":true})",
         {image}, false, std::nullopt},
        // nothing at all: no kinds, not a format, no source types; unknown members ignored
        {R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","colour":"red"})",
         {}, false, std::nullopt},
        // unknown kind names are kept for the reader to skip
        {R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","kinds":["image","hologram"],"isFormat":true,"sourceTypes":null})",
         {image, QStringLiteral("hologram")}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto manifest = PresetManifest::decode(withEntry(c.entry));
        ASSERT_TRUE(manifest.has_value()) << c.entry;
        // The size is asserted first because first() on an empty list is not allowed.
        ASSERT_EQ(manifest->presets.size(), 1);
        const PresetManifest::Entry &entry = manifest->presets.first();
        // The first case spells its identifier in lower case and the others in upper case; both
        // must give the same UUID.
        EXPECT_EQ(entry.id, uuidOf("8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D")) << c.entry;
        EXPECT_EQ(entry.kinds, c.kinds) << c.entry;
        EXPECT_EQ(entry.isFormat, c.isFormat) << c.entry;
        EXPECT_EQ(entry.sourceTypes, c.sourceTypes) << c.entry;
    }
}

TEST(PresetManifest, OneBadEntryOrMemberRefusesTheWholeManifest)
{
    const QByteArray good = R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s"})";
    // The kinds follow the same scheme throughout. A required member that is absent or null is
    // keyNotFound, while a wrong JSON type is typeMismatch, also for optional members and inside
    // lists. A braced UUID and the version 3.5 have the right type but an unusable value, hence
    // dataCorrupted. A top-level array is valid JSON, yet it is reported as notJSON like a text
    // that breaks off. The case with the number 7 shows that a good entry does not save the bad
    // one after it.
    const std::pair<QByteArray, SharedDocumentFailure::Kind> cases[] = {
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","symbolName":"s"})"),
         SharedDocumentFailure::Kind::keyNotFound},
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":null,"symbolName":"s"})"),
         SharedDocumentFailure::Kind::keyNotFound},
        {withEntry(R"({"id":"{8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D}","name":"n","symbolName":"s"})"),
         SharedDocumentFailure::Kind::dataCorrupted},
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","appliesToPDF":1})"),
         SharedDocumentFailure::Kind::typeMismatch},
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","kinds":["image",2]})"),
         SharedDocumentFailure::Kind::typeMismatch},
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","isFormat":"true"})"),
         SharedDocumentFailure::Kind::typeMismatch},
        {withEntry(R"({"id":"8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D","name":"n","symbolName":"s","sourceTypes":"public.png"})"),
         SharedDocumentFailure::Kind::typeMismatch},
        {R"({"version":3,"presets":[)" + good + R"(,7]})", SharedDocumentFailure::Kind::typeMismatch},
        {R"({"version":3.5,"presets":[]})", SharedDocumentFailure::Kind::dataCorrupted},
        {R"({"presets":[]})", SharedDocumentFailure::Kind::keyNotFound},
        {R"({"version":3})", SharedDocumentFailure::Kind::keyNotFound},
        {R"([{"version":3,"presets":[]}])", SharedDocumentFailure::Kind::notJSON},
        {R"({"version":3,"presets":[)", SharedDocumentFailure::Kind::notJSON},
    };
    for (const auto &[bytes, kind] : cases) {
        const auto manifest = PresetManifest::decode(bytes);
        ASSERT_FALSE(manifest.has_value()) << bytes.constData();
        EXPECT_EQ(manifest.error().kind, kind) << bytes.constData();
    }
}

TEST(PresetManifest, SourceTypesAreWrittenOnlyWhenTheEntryHasThem)
{
    PresetManifest manifest{3, {{uuidOf("8E2A4B6C-1D3F-4A5B-9C7D-0E1F2A3B4C5D"), QStringLiteral("n"),
                                 QStringLiteral("s"), {}, false, std::nullopt}}};
    EXPECT_FALSE(manifest.encode().contains("sourceTypes"));
    // An empty list is a value of its own and is written as [], whereas nullopt above leaves the
    // member out.
    manifest.presets[0].sourceTypes = QStringList{};
    EXPECT_TRUE(manifest.encode().contains(R"("sourceTypes":[])"));
}

TEST(PresetManifest, OnlyAPublishedManifestOfTheCurrentVersionIsRead)
{
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    const QString file = QDir(*container).filePath(QStringLiteral("presets.json"));
    // Holds only while the container has no presets.json, which is why the test removes the file
    // again at its end.
    EXPECT_FALSE(readPresetManifest(container).has_value()) << "nothing published yet";
    // Without a container there is nowhere to look, and the answer is the same as for a missing
    // file.
    EXPECT_FALSE(readPresetManifest(std::nullopt).has_value());

    writeFile(file, fixtureManifest().encode());
    EXPECT_EQ(readPresetManifest(container), fixtureManifest());

    // Only the version differs from the manifest accepted above, so the refusal below can have no
    // other cause.
    PresetManifest older = fixtureManifest();
    older.version = 2;
    writeFile(file, older.encode());
    EXPECT_TRUE(PresetManifest::decode(older.encode()).has_value()) << "it decodes";
    EXPECT_FALSE(readPresetManifest(container).has_value()) << "but is not used";
    // Leaves the shared container as it was found, so that a further run meets the precondition at
    // the top of this test.
    QFile::remove(file);
}
