/*
 * Checks SkipReason from every side it shows: the string form that is written and parsed back, the
 * label for a file type, the text in the interface language and the sorting of system errors into
 * reasons. One helper builds a reason of each kind, and both the round trip and the check for
 * missing texts run over it, while the other tests are tables of inputs and expected results. The
 * interface language is state shared by the whole process, so tests that read texts install the
 * language they need first, and the one that switches it puts English back.
 */
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "recipes/skip_reason.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Tamble;
using C = SkipReason::Case;

namespace {

// The list follows the order of the enum, because the round trip test compares each position with
// the reason's kind. A new case needs an entry at its own place here, not just at the end.
// Payloads are chosen to strain the string form: 2147483649 does not fit a signed 32-bit integer,
// and "a:b.jpg" holds the separator itself.
std::vector<SkipReason> oneOfEach()
{
    return {
        SkipReason::tooLarge(2147483649), SkipReason::unsupportedType(QStringLiteral("public.plain-text")),
        SkipReason::notThisPresetsSource(QStringLiteral("public.png")), SkipReason::unreadableFormat(QStringLiteral("HEVC")),
        SkipReason::clipTooLongForGIF(61), SkipReason::gifShortened(15), SkipReason::tracksDropped(QStringLiteral("subtitles: 2")),
        SkipReason::singleFrameOnly(1), SkipReason::ioFailure(QStringLiteral("a:b.jpg")),
        SkipReason::alreadyConverted(), SkipReason::alreadySmallEnough(), SkipReason::encryptedPDF(),
        SkipReason::signedPDF(), SkipReason::pdfAttachments(), SkipReason::remuxNotPossible(),
        SkipReason::drmProtected(), SkipReason::noVideoTrack(), SkipReason::noAudioTrack(),
        SkipReason::timedOut(), SkipReason::targetUnreachable(), SkipReason::originalNotReplaced(),
        SkipReason::cancelled(), SkipReason::diskFull(), SkipReason::permissionDenied(),
        SkipReason::fileBusy(), SkipReason::destinationUnavailable(), SkipReason::corruptSource(),
        SkipReason::tooManyPixels(600000000), SkipReason::nameTooLong(), SkipReason::systemFolder(),
        SkipReason::pictureTooSmall(QStringLiteral("32×8")),
    };
}

} // namespace

TEST(SkipReason, EveryCaseRoundTripsThroughItsStableString)
{
    const auto reasons = oneOfEach();
    // Fatal on a mismatch, since the next loop indexes up to kCaseCount and would read past the
    // end of a shorter list.
    ASSERT_EQ(int(reasons.size()), SkipReason::kCaseCount);
    for (int i = 0; i < SkipReason::kCaseCount; ++i)
        EXPECT_EQ(int(reasons[i].kind()), i);
    for (const SkipReason &reason : reasons) {
        const auto parsed = SkipReason::fromStableString(reason.stableString());
        // Must stop here when parsing fails: dereferencing an empty optional below is undefined.
        ASSERT_TRUE(parsed.has_value()) << reason.stableString().toStdString();
        EXPECT_EQ(*parsed, reason);
    }
    // The round trip would still pass if writer and parser changed together, so a few exact
    // spellings are pinned. A case that carries text keeps its colon even when the text is empty,
    // while a case without a payload has none.
    EXPECT_EQ(SkipReason::tooLarge(5).stableString(), QStringLiteral("tooLarge:5"));
    EXPECT_EQ(SkipReason::timedOut().stableString(), QStringLiteral("timedOut"));
    EXPECT_EQ(SkipReason::ioFailure(QString()).stableString(), QStringLiteral("ioFailure:"));
}

TEST(SkipReason, ParserReadsStoredForms)
{
    struct Case { const char *text; std::optional<SkipReason> expected; };
    // A known name with a missing or unreadable number still parses, with 0 as its number:
    // 99999999999999999999 exceeds 64 bits and gives 0 rather than the largest value, and a space
    // before the digit also gives 0, though a sign is accepted. Text payloads run from the first
    // colon to the end, so "ioFailure:a:b.jpg" keeps "a:b.jpg". Names are case-sensitive, and an
    // unknown or empty one gives no reason at all.
    const Case cases[] = {
        {"tooLarge:1048576", SkipReason::tooLarge(1048576)},
        {"tooLarge", SkipReason::tooLarge(0)},
        {"tooLarge:", SkipReason::tooLarge(0)},
        {"tooLarge:abc", SkipReason::tooLarge(0)},
        {"tooLarge:+", SkipReason::tooLarge(0)},
        {"tooLarge:99999999999999999999", SkipReason::tooLarge(0)},
        {"tooLarge:-5", SkipReason::tooLarge(-5)},
        {"tooLarge:+7", SkipReason::tooLarge(7)},
        {"tooLarge: 7", SkipReason::tooLarge(0)},
        {"gifShortened:12", SkipReason::gifShortened(12)},
        {"tooManyPixels:536895241", SkipReason::tooManyPixels(536895241)},
        {"tooManyPixels:many", SkipReason::tooManyPixels(0)},
        {"singleFrameOnly:x", SkipReason::singleFrameOnly(0)},
        {"alreadyConverted:anything at all", SkipReason::alreadyConverted()},
        {"ioFailure:a:b.jpg", SkipReason::ioFailure(QStringLiteral("a:b.jpg"))},
        {"ioFailure", SkipReason::ioFailure(QString())},
        {"unsupportedType:", SkipReason::unsupportedType(QString())},
        {"pictureTooSmall:4098×4", SkipReason::pictureTooSmall(QStringLiteral("4098×4"))},
        {"pictureTooSmall", SkipReason::pictureTooSmall(QString())},
        {"tracksDropped:subtitles, chapters", SkipReason::tracksDropped(QStringLiteral("subtitles, chapters"))},
        {"", std::nullopt},
        {"TooLarge:5", std::nullopt},
        {"skip.cancelled", std::nullopt},
        {"exploded", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SkipReason::fromStableString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SkipReason, TypeLabels)
{
    // Bare names and dotted identifiers both come out as short upper-case labels, but
    // "public.image" stands for a whole family of formats and stays a lower-case word.
    const std::pair<const char *, const char *> cases[] = {
        {"PNG", "PNG"}, {"HEVC", "HEVC"}, {"png", "PNG"}, {"public.png", "PNG"}, {"public.jpeg", "JPEG"},
        {"public.heic", "HEIC"}, {"heic", "HEIC"}, {"org.example.unknown-thing", "UNKNOWN-THING"},
        {"dyn.ext.xyz", "XYZ"}, {"public.image", "image"},
    };
    for (const auto &[input, label] : cases)
        EXPECT_EQ(SkipReason::typeLabel(QString::fromUtf8(input)), QString::fromUtf8(label)) << input;
}

TEST(SkipReason, LocalizedTexts)
{
    installUILanguage(QStringLiteral("en"));
    // Two distinct kinds share one wording, so the text cannot be used to tell them apart.
    EXPECT_EQ(SkipReason::unsupportedType(QStringLiteral("public.heic")).localizedText(),
              SkipReason::unreadableFormat(QStringLiteral("public.heic")).localizedText());
    EXPECT_TRUE(SkipReason::unsupportedType(QStringLiteral("public.heic")).localizedText().contains(u"HEIC"));
    EXPECT_TRUE(SkipReason::tooLarge(3000000).localizedText().contains(formatByteCount(3000000)));
    EXPECT_TRUE(SkipReason::clipTooLongForGIF(61).localizedText().contains(u"61"));
    // The file name is carried in the reason but left out of its text.
    EXPECT_FALSE(SkipReason::ioFailure(QStringLiteral("secret.jpg")).localizedText().contains(u"secret"));

    const QString dropped = SkipReason::tracksDropped(QStringLiteral("subtitles")).localizedText();
    // The payload is lower case and opens the sentence, so its first letter has to be raised.
    EXPECT_TRUE(dropped.startsWith(u"Subtitles")) << dropped.toStdString();

    // Every case has a real text, not its key.
    for (const SkipReason &reason : oneOfEach()) {
        const QString text = reason.localizedText();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.startsWith(u"skip.") || text.startsWith(u"note.")) << text.toStdString();
    }
}

// A type without an extension is named in words, and in the interface language, as are the counts.
TEST(SkipReason, TextsSpeakTheInterfaceLanguage)
{
    struct Case { const char *language; SkipReason reason; const char *expected; };
    const Case cases[] = {
        {"en", SkipReason::unsupportedType(QStringLiteral("public.symlink")), "symbolic link files aren’t supported"},
        {"de", SkipReason::unsupportedType(QStringLiteral("public.symlink")), "Dateien vom Typ Verknüpfung werden nicht unterstützt"},
        {"de", SkipReason::unsupportedType(QStringLiteral("public.heic")), "Dateien vom Typ HEIC werden nicht unterstützt"},
        {"fr", SkipReason::notThisPresetsSource(QStringLiteral("public.folder")), "Ce préréglage n’accepte pas les fichiers de type dossier"},
        {"ja", SkipReason::unreadableFormat(QStringLiteral("public.movie")), "ムービー 形式のファイルには対応していません"},
        {"en", SkipReason::singleFrameOnly(1), "Only 1 frame, nothing to animate"},
        {"es", SkipReason::singleFrameOnly(2), "Solo 2 fotogramas, nada que animar"},
        {"en", SkipReason::pictureTooSmall(QStringLiteral("32×8")), "Too small (32×8)"},
        {"de", SkipReason::pictureTooSmall(QStringLiteral("32×8")), "Zu klein (32×8)"},
        {"ja", SkipReason::pictureTooSmall(QStringLiteral("32×8")), "小さすぎます（32×8）"},
    };
    for (const Case &c : cases) {
        // The reasons in the table were built before this switch, so the text has to be looked up
        // when it is asked for, not when the reason is made.
        installUILanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(c.reason.localizedText(), QString::fromUtf8(c.expected)) << c.language;
    }
    // Later tests in the same process expect English. The checks in the loop are non-fatal, so
    // this line is reached even after a mismatch.
    installUILanguage(QStringLiteral("en"));
}

TEST(SkipReason, ClassifiesSystemErrors)
{
    const QString path = QStringLiteral("/photos/IMG 1.jpg");
    // Takes the outer error by value and hangs the inner one beneath it, giving a two-level chain.
    auto withUnderlying = [](SystemError outer, SystemError inner) {
        outer.underlying = std::make_shared<const SystemError>(std::move(inner));
        return outer;
    };
    struct Case { SystemError error; SkipReason expected; const char *what; };
    // An underlying error decides alone: ENOSPC wrapped around EIO is an ioFailure, not diskFull,
    // though ENOSPC by itself is diskFull. What matches no specific reason becomes an ioFailure
    // carrying just the last part of the path, "IMG 1.jpg".
    const Case cases[] = {
        {withUnderlying(SystemError::other(QStringLiteral("x")), SystemError::posix(EIO)), SkipReason::ioFailure(QStringLiteral("IMG 1.jpg")), "underlying miss"},
        {withUnderlying(SystemError::posix(ENOSPC), SystemError::posix(EIO)), SkipReason::ioFailure(QStringLiteral("IMG 1.jpg")), "outer not consulted"},
        {SystemError::posix(ENOSPC), SkipReason::diskFull(), "posix"},
        {SystemError::posix(EDQUOT), SkipReason::diskFull(), "quota"},
        {SystemError::posix(ESTALE), SkipReason::destinationUnavailable(), "stale handle"},
        {SystemError::posix(ETXTBSY), SkipReason::fileBusy(), "busy"},
        {SystemError::posix(EROFS), SkipReason::permissionDenied(), "read-only"},
        {SystemError::posix(ENAMETOOLONG), SkipReason::nameTooLong(), "a name or path too long"},
        {SystemError::other(QStringLiteral("decoder gave up")), SkipReason::ioFailure(QStringLiteral("IMG 1.jpg")), "other domain"},
        {withUnderlying(SystemError::other(QStringLiteral("x")), SystemError::posix(EACCES)), SkipReason::permissionDenied(), "other over posix"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SkipReason::classify(c.error, path), c.expected) << c.what;
}
