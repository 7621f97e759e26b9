/*
 * Pins the JSON text of a conversion request in both directions. Fixture texts must decode to
 * known values, and those values must encode back to the same bytes, so a change in member order,
 * number format or escaping shows up here. Malformed texts must fail with one particular kind of
 * failure. The other tests cover what is derived from a request: its file name, its file URLs and
 * the time scale of its dates.
 */
#include "shared/convert_request.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::fixturePath;
using Tamble::Testing::readFile;

namespace {

// QUuid::fromString answers malformed text with a null identifier, not an error, so a slip in a
// literal surfaces where the values are compared.
QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

} // namespace

TEST(ConvertRequest, RoundTripsTheFixtureTextsExactly)
{
    // The quarter second has an exact binary form, so the number goes to text and back without
    // rounding. The umlaut and the space check how paths are written.
    const ConvertRequest withPreset{uuid("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8"), 1,
                                    uuid("54616D62-6C65-4101-8000-000000000001"),
                                    {QStringLiteral("/home/ana/Photos/Beach day.jpg"), QStringLiteral("/home/ana/Zürich")},
                                    725760000.25};
    const ConvertRequest withoutPreset{uuid("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9"), 1, std::nullopt,
                                       {QStringLiteral("/tmp/a.png")}, 0};
    const std::pair<const char *, ConvertRequest> cases[] = {
        {"shared/request_v1.json", withPreset},
        {"shared/request_without_preset.json", withoutPreset},
    };
    for (const auto &[fixture, request] : cases) {
        const QByteArray text = readFile(fixturePath(QString::fromLatin1(fixture)));
        ASSERT_FALSE(text.isEmpty()) << fixture;
        EXPECT_EQ(ConvertRequest::decode(text), request) << fixture;
        EXPECT_EQ(request.encode(), text) << fixture;
    }
}

TEST(ConvertRequest, ARequestWithoutPresetHasExactlyFourMembers)
{
    const ConvertRequest request{QUuid::createUuid(), 1, std::nullopt, {QStringLiteral("/a")}, 12.5};
    const auto bytes = request.encode();
    ASSERT_TRUE(bytes.has_value());
    QStringList keys = QJsonDocument::fromJson(*bytes).object().keys();
    std::sort(keys.begin(), keys.end());
    // Without a preset the presetID member is left out altogether; writing it as null would add a
    // fifth key.
    EXPECT_EQ(keys, (QStringList{"createdAt", "id", "paths", "version"}));

    // An explicit null reads as no preset; a lower-case identifier is taken and written back in upper case.
    const auto decoded = ConvertRequest::decode(
        R"({"id":"6f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8","version":1,"presetID":null,"paths":[],"createdAt":1,"extra":[1]})");
    // The same text carries an empty path list and an unknown member, and neither stops the
    // decoding.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->presetID.has_value());
    EXPECT_EQ(decoded->fileName(), QStringLiteral("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8.json"));
    EXPECT_TRUE(decoded->encode()->contains(R"("id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8")"));
}

TEST(ConvertRequest, DatesCountFromTheReferenceDate)
{
    EXPECT_EQ(ConvertRequest::secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    // From 2001 to 2024 there are 23 years with five leap days: 23 * 365 + 5 = 8400 days, times
    // 86400 seconds gives 725760000.
    EXPECT_EQ(ConvertRequest::secondsSinceReferenceDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)),
              725760000.0);
    // Milliseconds survive as a fraction: 500 ms adds 0.5, which a double holds exactly, so plain
    // equality is enough.
    EXPECT_EQ(ConvertRequest::secondsSinceReferenceDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 500), Qt::UTC)),
              725760000.5);
}

TEST(ConvertRequest, PathsBecomeFileURLsInOrder)
{
    // In URL text a bare # would begin the fragment and cut the path short, so the first path must
    // come back whole, space included.
    const ConvertRequest request{QUuid::createUuid(), 1, std::nullopt,
                                 {QStringLiteral("/home/ana/a b#1.png"), QStringLiteral("/home/ana/Ordner")}, 0};
    const QList<QUrl> urls = request.fileURLs();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), QStringLiteral("/home/ana/a b#1.png"));
    EXPECT_EQ(urls[1].toLocalFile(), QStringLiteral("/home/ana/Ordner"));
    EXPECT_TRUE(urls[0].isLocalFile());
}

TEST(ConvertRequest, AMalformedRequestIsRefusedWhole)
{
    using Kind = SharedDocumentFailure::Kind;
    // Each text has a single defect, so the kind can be traced to it. An absent member is
    // keyNotFound, a value of the wrong JSON type is typeMismatch, and a value of the right type
    // that cannot be used (no UUID, a relative or empty path, a path with a NUL) is dataCorrupted.
    const std::pair<const char *, Kind> cases[] = {
        {R"({"version":1,"paths":["/a"],"createdAt":1})", Kind::keyNotFound},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","paths":["/a"],"createdAt":1})", Kind::keyNotFound},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"createdAt":1})", Kind::keyNotFound},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":["/a"]})", Kind::keyNotFound},
        {R"({"id":"not-a-uuid","version":1,"paths":["/a"],"createdAt":1})", Kind::dataCorrupted},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":"1","paths":["/a"],"createdAt":1})", Kind::typeMismatch},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"presetID":"x","paths":["/a"],"createdAt":1})", Kind::dataCorrupted},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":"/a","createdAt":1})", Kind::typeMismatch},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":["/a",null],"createdAt":1})", Kind::typeMismatch},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":["/a","b/c.png"],"createdAt":1})", Kind::dataCorrupted},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":[""],"createdAt":1})", Kind::dataCorrupted},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":["/a\u0000/etc"],"createdAt":1})", Kind::dataCorrupted},
        {R"({"id":"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","version":1,"paths":["/a"],"createdAt":"2024-01-01"})", Kind::typeMismatch},
        {"", Kind::notJSON},
    };
    for (const auto &[text, kind] : cases) {
        const auto request = ConvertRequest::decode(QByteArray(text));
        ASSERT_FALSE(request.has_value()) << text;
        EXPECT_EQ(request.error().kind, kind) << text;
    }
}
