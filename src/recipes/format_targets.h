#pragma once

#include "recipes/convert_recipe.h"
#include "shared/input_kind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tamble {

// One ready-made, unsaved target (convert to PNG, shrink a PDF for e-mail, MP4 with HEVC...).
struct FormatTargetSpec
{
    QUuid id;
    QString name;
    QString symbolName;
    ConvertRecipe recipe;

    bool operator==(const FormatTargetSpec &) const = default;
};

// The catalogue of format targets. Stateless: every call builds its list afresh, names in the
// user-interface language of the moment; caching is the preset store's business.
namespace FormatTargets {

// One row of the video and audio tables.
struct MediaTargetSpec
{
    quint8 discriminator = 0; // the target's number, byte 15 of its identifier
    QString name;             // shown as it is in every language
    QString container;        // type identifier of the output file
    std::optional<QString> codec; // four-character video code; none leaves it to the pipeline

    bool operator==(const MediaTargetSpec &) const = default;
};

// The video table, in offer order (numbers 33 to 41).
const QList<MediaTargetSpec> &mediaTargets();
// The audio table, in offer order (numbers 49 to 52).
const QList<MediaTargetSpec> &audioTargets();

// The identifier of the format target with this number.
QUuid identifier(quint8 number);

// The catalogue of one kind, in offer order.
QList<FormatTargetSpec> targets(InputKind kind);
// The same against a given set of writable image identifiers.
QList<FormatTargetSpec> targets(InputKind kind, const QSet<QString> &writableImageIdentifiers);
// The kinds, in the order image, PDF, video, audio, that have at least one target.
QList<InputKind> kindsWithTargets();
// Whether a target of the catalogue could carry this name, whichever image types this machine
// writes: asked without starting the image library, which the image and PDF catalogues need.
bool mayBeNamed(const QString &name);

// The name of the first row (video table, then audio table) with this container and codec;
// an absent codec matches only an absent codec.
std::optional<QString> mediaTargetName(const QString &container, const std::optional<QString> &codec);

} // namespace FormatTargets

// The title of a preset in a list of targets: the recipe's label alone for a format target or an
// ad-hoc target (told by its fixed identifier), else the label and the preset's name.
QString presetTargetTitle(const QUuid &id, const QString &presetName, const ConvertRecipe &recipe);

} // namespace Tamble
