#pragma once

#include "platform/enum_names.h"
#include "recipes/convert_recipe.h"
#include "shared/input_kind.h"
#include "store/preset_store.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tamble {

class Preset;

// The editable copy of a recipe with the fields of the preset that owns it. The recipe's tagged
// unions are flattened into plain fields a form can bind to; fields of modes that are not selected
// keep their values, so switching back and forth loses nothing, and they do not reach `recipe()`.
// What the editor does not show is carried from the source recipe so that a save keeps it.
// A draft validates nothing itself: `recipe()` applies the clamps.
struct Draft
{
    enum class SourceFilter { any, heic, raw, png };
    enum class ResizeMode { none, longEdge, fit, percent, retina };
    enum class DestinationMode { sameFolder, mirror, fixed };

    // The output identifier that stands for a recipe that keeps each source's format.
    static constexpr const char *kKeepSourceMarker = "tamble.keepSource";

    QString name;
    QString symbolName;
    SourceFilter sourceFilter = SourceFilter::any;
    QString outputIdentifier;
    double quality = 80;
    ResizeMode resizeMode = ResizeMode::longEdge;
    int resizeWidth = 1920; // long edge, width or percentage, by mode
    int resizeHeight = 1080; // fit only
    ConvertRecipe::Metadata metadata = ConvertRecipe::Metadata::stripAll;
    bool preserveFileDates = false;
    bool convertToSRGB = true;
    DestinationMode destinationMode = DestinationMode::mirror;
    QString mirrorName;
    QString fixedFolderPath;
    QByteArray fixedFolderBookmark;
    ConvertRecipe::Conflict conflict = ConvertRecipe::Conflict::keepBoth;
    QString nameTemplate;
    InputKind kind = InputKind::image;
    QString pdfProfileKey;
    std::optional<QString> videoCodec; // none keeps the source's codec
    VideoProfile::Tier videoTier = VideoProfile::Tier::balanced;
    std::optional<int> frameRateCap;
    VideoProfile::AudioMode videoAudio = VideoProfile::AudioMode::keep;
    int videoAudioBitrateKbps = 128;
    int audioBitrateKbps = 192;
    bool usesTargetSize = false;
    qint64 targetBytes = 18874368;
    ConvertRecipe::Merge merge = ConvertRecipe::Merge::perFile;
    bool zipOutputs = false;
    bool showsInFinderMenu = false;

    // The draft of a stored or format-target preset; a new preset's draft when none is given.
    explicit Draft(const Preset *preset = nullptr);

    // The preset the draft was made from; none for a new preset.
    std::optional<QUuid> editingID() const { return m_editingID; }

    // The recipe the draft describes, built afresh on every call.
    ConvertRecipe recipe() const;
    // What the preset store writes on a save.
    PresetStore::Edit storeEdit() const;

    bool isAudioOutput() const;
    bool isVideoToImage() const;
    // A PDF's pages become images.
    bool rendersPDFPages() const;
    bool outputTakesQuality() const;
    // Whether a byte target reaches the recipe.
    bool allowsTargetSize() const;
    bool usesVideoProfile() const;
    bool usesAudioProfile() const;

    static SourceFilter sourceFilterFor(const std::optional<QSet<QString>> &sourceTypes);
    static std::optional<QSet<QString>> sourceTypesFor(SourceFilter filter);
    // The named profile of the key; the e-mail profile for a key that names none.
    static PDFProfile pdfProfile(const QString &key);
    static ConvertRecipe::Resize resize(ResizeMode mode, int width, int height);
    static ConvertRecipe::Destination destination(DestinationMode mode, const QString &mirrorName,
                                                  const QString &path, const QByteArray &bookmark);

    // The kind a recipe is edited as: image for {image, pdf} (images merged into a PDF), else the
    // first of PDF, video, audio it applies to, else image.
    static InputKind derivedKind(const QSet<InputKind> &appliesTo);

    static const QSet<QString> &videoContainerOutputs();
    static const QSet<QString> &audioOutputs();
    static const QSet<QString> &losslessAudioOutputs();
    static const QSet<QString> &lossyImageOutputs();

private:
    // The parts of the source recipe the editor does not show.
    struct Carried
    {
        QSet<InputKind> appliesTo;
        InputKind derivedKind = InputKind::image;
        std::optional<PDFProfile> pdf;
        std::optional<VideoProfile> video;
        std::optional<AudioProfile> audio;
    };

    bool imageOutputTakesQuality() const;

    std::optional<QUuid> m_editingID;
    Carried m_carried;
};

// A recipe destination split into the draft's destination fields.
struct UnpackedDestination
{
    Draft::DestinationMode mode = Draft::DestinationMode::sameFolder;
    QString mirrorName;
    QString path;
    QByteArray bookmark;

    explicit UnpackedDestination(const ConvertRecipe::Destination &destination);
};

template <>
struct EnumNames<Draft::SourceFilter>
{
    static constexpr std::array<std::pair<Draft::SourceFilter, const char *>, 4> cases{{
        {Draft::SourceFilter::any, "any"},
        {Draft::SourceFilter::heic, "heic"},
        {Draft::SourceFilter::raw, "raw"},
        {Draft::SourceFilter::png, "png"},
    }};
};

template <>
struct EnumNames<Draft::ResizeMode>
{
    static constexpr std::array<std::pair<Draft::ResizeMode, const char *>, 5> cases{{
        {Draft::ResizeMode::none, "none"},
        {Draft::ResizeMode::longEdge, "longEdge"},
        {Draft::ResizeMode::fit, "fit"},
        {Draft::ResizeMode::percent, "percent"},
        {Draft::ResizeMode::retina, "retina"},
    }};
};

template <>
struct EnumNames<Draft::DestinationMode>
{
    static constexpr std::array<std::pair<Draft::DestinationMode, const char *>, 3> cases{{
        {Draft::DestinationMode::sameFolder, "sameFolder"},
        {Draft::DestinationMode::mirror, "mirror"},
        {Draft::DestinationMode::fixed, "fixed"},
    }};
};

} // namespace Tamble
