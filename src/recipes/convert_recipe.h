#pragma once

#include "platform/enum_names.h"
#include "platform/json_writer.h"
#include "shared/input_kind.h"

#include <QByteArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace Tamble {

// Video settings of a recipe.
struct VideoProfile
{
    enum class Tier { small, balanced, high, maximum };
    enum class AudioMode { keep, reencode, drop };

    std::optional<QString> codec; // four-character code such as "avc1"; none = no codec requested
    Tier tier = Tier::balanced;
    std::optional<int> frameRateCap;
    AudioMode audio = AudioMode::keep;
    int audioBitrateKbps = 128;
    std::optional<int> gifFramesPerSecond;
    std::optional<int> gifMaximumSeconds;

    bool operator==(const VideoProfile &other) const;
};

// Audio settings of a recipe.
struct AudioProfile
{
    std::optional<QString> codec;
    int bitrateKbps = 256;
    std::optional<int> sampleRate;
    std::optional<int> channels;

    bool operator==(const AudioProfile &other) const;
};

// PDF settings of a recipe.
struct PDFProfile
{
    int dpi = 144;
    double quality = 0.7;
    int imageSizeMax = 0; // longest side of images inside the PDF; 0 = no cap
    bool grayscale = false;

    bool operator==(const PDFProfile &other) const = default;
};

// The one description of a conversion. A plain value: copies are independent and can cross threads.
struct ConvertRecipe
{
    enum class Metadata { keepAll, stripLocation, stripAll };
    enum class ColorPolicy { keep, srgb };
    enum class Conflict { keepBoth, replaceOriginal };
    enum class Merge { perFile, allIntoOnePDF };
    enum class Packaging { files, zip };

    struct Output
    {
        struct KeepSource { bool operator==(const KeepSource &) const = default; };
        struct Type
        {
            QString identifier;
            bool operator==(const Type &other) const;
        };
        std::variant<KeepSource, Type> value;

        static Output keepSource() { return {KeepSource{}}; }
        static Output type(QString identifier) { return {Type{std::move(identifier)}}; }
        // The output type's identifier, or none when the output keeps the source's format.
        std::optional<QString> typeIdentifier() const;
        bool operator==(const Output &) const = default;
    };

    struct Quality
    {
        struct Manual { int value; bool operator==(const Manual &) const = default; };
        struct TargetBytes { qint64 bytes; bool operator==(const TargetBytes &) const = default; };
        std::variant<Manual, TargetBytes> value;

        static Quality manual(int value) { return {Manual{value}}; }
        static Quality targetBytes(qint64 bytes) { return {TargetBytes{bytes}}; }
        bool operator==(const Quality &) const = default;
    };

    struct Resize
    {
        struct None { bool operator==(const None &) const = default; };
        struct LongEdge { int pixels; bool operator==(const LongEdge &) const = default; };
        struct Fit { int width; int height; bool operator==(const Fit &) const = default; };
        struct Percent { int value; bool operator==(const Percent &) const = default; };
        struct Scale { double factor; bool operator==(const Scale &) const = default; };
        std::variant<None, LongEdge, Fit, Percent, Scale> value;

        static Resize none() { return {None{}}; }
        static Resize longEdge(int pixels) { return {LongEdge{pixels}}; }
        static Resize fit(int width, int height) { return {Fit{width, height}}; }
        static Resize percent(int value) { return {Percent{value}}; }
        static Resize scale(double factor) { return {Scale{factor}}; }
        bool operator==(const Resize &) const = default;
    };

    struct Destination
    {
        struct SameFolder { bool operator==(const SameFolder &) const = default; };
        struct Mirror
        {
            QString subfolderName;
            bool operator==(const Mirror &other) const;
        };
        struct Fixed
        {
            QByteArray bookmark;
            QString path;
            bool operator==(const Fixed &other) const;
        };
        struct Ask { bool operator==(const Ask &) const = default; };
        std::variant<SameFolder, Mirror, Fixed, Ask> value;

        static Destination sameFolder() { return {SameFolder{}}; }
        static Destination mirror(QString subfolderName) { return {Mirror{std::move(subfolderName)}}; }
        static Destination fixed(QByteArray bookmark, QString path) { return {Fixed{std::move(bookmark), std::move(path)}}; }
        static Destination ask() { return {Ask{}}; }
        bool operator==(const Destination &) const = default;
    };

    QSet<InputKind> appliesTo;
    std::optional<QSet<QString>> sourceTypes;
    Output output;
    Quality quality;
    Resize resize;
    Metadata metadata = Metadata::stripAll;
    bool preserveFileDates = false;
    ColorPolicy color = ColorPolicy::srgb;
    Destination destination;
    Conflict conflict = Conflict::keepBoth;
    Merge merge = Merge::perFile;
    QString nameTemplate;
    std::optional<PDFProfile> pdf;
    std::optional<VideoProfile> video;
    std::optional<AudioProfile> audio;
    std::optional<Packaging> packaging;

    // The recipe of a new preset and the stand-in for a stored recipe that cannot be read.
    static const ConvertRecipe &defaultRecipe();

    // The short label of what the recipe produces: "PDF", "JPEG", "MP4 (HEVC)"; in the current
    // user-interface language where it is a text.
    QString targetLabel() const;

    bool operator==(const ConvertRecipe &other) const;
};

// Why a recipe's JSON could not be read.
struct RecipeDecodeError
{
    enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };
    Kind kind = Kind::dataCorrupted;
    QString codingPath; // where it happened, such as "resize"
    QString description;

    bool operator==(const RecipeDecodeError &) const = default;
};

namespace RecipeJson {

// The recipe as a JSON value; none when it holds a number that JSON cannot write (NaN, infinity).
std::optional<QJsonValue> toJson(const ConvertRecipe &recipe);
// The recipe as JSON text: keys sorted, sets in sorted order, so equal recipes give equal bytes.
std::expected<QByteArray, Json::WriteFailure> encode(const ConvertRecipe &recipe,
                                                     Json::Layout layout = Json::Layout::compact);
std::expected<ConvertRecipe, RecipeDecodeError> decode(const QByteArray &text);
std::expected<ConvertRecipe, RecipeDecodeError> fromJson(const QJsonValue &value);

} // namespace RecipeJson

template <>
struct EnumNames<ConvertRecipe::Metadata>
{
    static constexpr std::array<std::pair<ConvertRecipe::Metadata, const char *>, 3> cases{{
        {ConvertRecipe::Metadata::keepAll, "keepAll"},
        {ConvertRecipe::Metadata::stripLocation, "stripLocation"},
        {ConvertRecipe::Metadata::stripAll, "stripAll"},
    }};
};

template <>
struct EnumNames<ConvertRecipe::ColorPolicy>
{
    static constexpr std::array<std::pair<ConvertRecipe::ColorPolicy, const char *>, 2> cases{{
        {ConvertRecipe::ColorPolicy::keep, "keep"},
        {ConvertRecipe::ColorPolicy::srgb, "srgb"},
    }};
};

template <>
struct EnumNames<ConvertRecipe::Conflict>
{
    static constexpr std::array<std::pair<ConvertRecipe::Conflict, const char *>, 2> cases{{
        {ConvertRecipe::Conflict::keepBoth, "keepBoth"},
        {ConvertRecipe::Conflict::replaceOriginal, "replaceOriginal"},
    }};
};

template <>
struct EnumNames<ConvertRecipe::Merge>
{
    static constexpr std::array<std::pair<ConvertRecipe::Merge, const char *>, 2> cases{{
        {ConvertRecipe::Merge::perFile, "perFile"},
        {ConvertRecipe::Merge::allIntoOnePDF, "allIntoOnePDF"},
    }};
};

template <>
struct EnumNames<ConvertRecipe::Packaging>
{
    static constexpr std::array<std::pair<ConvertRecipe::Packaging, const char *>, 2> cases{{
        {ConvertRecipe::Packaging::files, "files"},
        {ConvertRecipe::Packaging::zip, "zip"},
    }};
};

template <>
struct EnumNames<VideoProfile::Tier>
{
    static constexpr std::array<std::pair<VideoProfile::Tier, const char *>, 4> cases{{
        {VideoProfile::Tier::small, "small"},
        {VideoProfile::Tier::balanced, "balanced"},
        {VideoProfile::Tier::high, "high"},
        {VideoProfile::Tier::maximum, "maximum"},
    }};
};

template <>
struct EnumNames<VideoProfile::AudioMode>
{
    static constexpr std::array<std::pair<VideoProfile::AudioMode, const char *>, 3> cases{{
        {VideoProfile::AudioMode::keep, "keep"},
        {VideoProfile::AudioMode::reencode, "reencode"},
        {VideoProfile::AudioMode::drop, "drop"},
    }};
};

} // namespace Tamble
