/*
 * Defines when two recipes and their parts are equal, and supplies the default recipe. Text is
 * compared by Unicode canonical equivalence, so "é" as one code point equals "e" with a combining
 * accent, where QString's own comparison would differ. The recipe's comparison builds on those of
 * its parts, and a hash over these types must treat equivalent spellings alike.
 */
#include "recipes/convert_recipe.h"

#include "platform/unicode_text.h"

namespace Tamble {
namespace {

using UnicodeText::canonicallyEqual;

// Two absent values are equal, but an absent value and an empty string are not.
bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || UnicodeText::canonicallyEqual(*a, *b);
}

QSet<QString> canonicalSet(const QSet<QString> &set)
{
    QSet<QString> out;
    out.reserve(set.size());
    for (const QString &s : set)
        out.insert(UnicodeText::canonical(s));
    return out;
}

// Absent and empty sets differ. Exactly equal sets are accepted first, which spares building two
// converted copies in the common case.
bool sameSourceTypes(const std::optional<QSet<QString>> &a, const std::optional<QSet<QString>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a || *a == *b)
        return true;
    // Spellings that are equivalent merge in the converted sets, so a set holding both forms of
    // "é" equals a set holding one of them.
    return canonicalSet(*a) == canonicalSet(*b);
}

} // namespace

bool VideoProfile::operator==(const VideoProfile &other) const
{
    return canonicallyEqual(codec, other.codec) && tier == other.tier && frameRateCap == other.frameRateCap
        && audio == other.audio && audioBitrateKbps == other.audioBitrateKbps
        && gifFramesPerSecond == other.gifFramesPerSecond && gifMaximumSeconds == other.gifMaximumSeconds;
}

bool AudioProfile::operator==(const AudioProfile &other) const
{
    return canonicallyEqual(codec, other.codec) && bitrateKbps == other.bitrateKbps
        && sampleRate == other.sampleRate && channels == other.channels;
}

bool ConvertRecipe::Output::Type::operator==(const Type &other) const
{
    return canonicallyEqual(identifier, other.identifier);
}

// Gives nullopt when the output holds an alternative other than Type.
std::optional<QString> ConvertRecipe::Output::typeIdentifier() const
{
    if (const auto *type = std::get_if<Type>(&value))
        return type->identifier;
    return std::nullopt;
}

bool ConvertRecipe::Destination::Mirror::operator==(const Mirror &other) const
{
    return canonicallyEqual(subfolderName, other.subfolderName);
}

bool ConvertRecipe::Destination::Fixed::operator==(const Fixed &other) const
{
    // The bookmark is compared exactly; only the path allows for different spellings.
    return bookmark == other.bookmark && canonicallyEqual(path, other.path);
}

// The fields are listed by hand, so a new one must be added here, or recipes that differ only in
// it would compare equal.
bool ConvertRecipe::operator==(const ConvertRecipe &other) const
{
    return appliesTo == other.appliesTo && sameSourceTypes(sourceTypes, other.sourceTypes)
        && output == other.output && quality == other.quality && resize == other.resize
        && metadata == other.metadata && preserveFileDates == other.preserveFileDates && color == other.color
        && destination == other.destination && conflict == other.conflict && merge == other.merge
        && canonicallyEqual(nameTemplate, other.nameTemplate) && pdf == other.pdf && video == other.video
        && audio == other.audio && packaging == other.packaging;
}

const ConvertRecipe &ConvertRecipe::defaultRecipe()
{
    // Built once, on the first call, and shared as const; a caller that wants a variation changes
    // its own copy. Fields not assigned here, such as sourceTypes and pdf, keep their initial
    // values.
    static const ConvertRecipe recipe = [] {
        ConvertRecipe r;
        r.appliesTo = {InputKind::image};
        r.output = Output::type(QStringLiteral("public.jpeg"));
        r.quality = Quality::manual(80);
        r.resize = Resize::longEdge(1920);
        r.metadata = Metadata::stripAll;
        r.preserveFileDates = false;
        r.color = ColorPolicy::srgb;
        r.destination = Destination::mirror(QStringLiteral("Tamble"));
        r.conflict = Conflict::keepBoth;
        r.merge = Merge::perFile;
        r.nameTemplate = QStringLiteral("{name}");
        return r;
    }();
    return recipe;
}

} // namespace Tamble
