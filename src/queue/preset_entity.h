#pragma once

#include "shared/input_kind.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tamble {

class Preset;
class PresetStore;

// A preset as the command-line action offers and resolves it.
struct PresetEntity
{
    QUuid id;
    QString name;       // shown as it is, never looked up
    QString symbolName;
    std::optional<QString> kindTitle; // a format target's kind; none for any other preset

    explicit PresetEntity(const Preset &preset);
    PresetEntity(QUuid id, QString name, QString symbolName, std::optional<QString> kindTitle)
        : id(std::move(id)), name(std::move(name)), symbolName(std::move(symbolName)), kindTitle(std::move(kindTitle))
    {
    }

    bool operator==(const PresetEntity &) const = default;
};

// Lists and resolves presets over a store (the shared one by default). Main thread.
namespace PresetQuery {

// The presets of these identifiers, in the order given; identifiers the store does not know are
// left out. Saved, ad-hoc and format-target presets are all found.
QList<PresetEntity> entities(const QList<QUuid> &ids, PresetStore &store);
// The saved presets in list order, then the format targets of every kind that has some, kind by kind.
QList<PresetEntity> suggestedEntities(PresetStore &store);
// The format-target presets of these kinds, kind after kind.
QList<Preset *> formatPresets(const QList<InputKind> &kinds, PresetStore &store);

// The presets a name on the command line may mean: every suggested preset of exactly that name,
// else the preset whose identifier the text is. More than one is a name the user must make
// definite by an identifier.
QList<PresetEntity> matching(const QString &nameOrID, PresetStore &store);

} // namespace PresetQuery
} // namespace Tamble
