#pragma once

#include "platform/uniform_type.h"
#include "shared/input_kind.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace Tamble {

// What one dragged item is: a file of a kind the program converts, a folder, or neither.
struct DropItemClass
{
    enum class Tag { kind, folder, unsupported };
    Tag tag = Tag::unsupported;
    InputKind kind = InputKind::image; // only for Tag::kind

    static DropItemClass of(InputKind kind) { return {Tag::kind, kind}; }
    static DropItemClass folder() { return {Tag::folder, InputKind::image}; }
    static DropItemClass unsupported() { return {Tag::unsupported, InputKind::image}; }
    bool operator==(const DropItemClass &) const = default;
};

// The tally of a drag over the main window: files per kind, folders and items that are neither.
struct DropSummary
{
    QHash<InputKind, int> counts; // a kind that is absent counts 0
    int folders = 0;
    int unsupported = 0;

    static DropSummary empty() { return {}; }
    // Tallies the dragged items in order.
    static DropSummary of(const QList<QUrl> &urls);

    int count(InputKind kind) const { return counts.value(kind, 0); }
    int total() const;

    // The content types a dragged item carries besides its address: the type of the file (of the
    // file a link points to); none when the item is no file on disk.
    static QList<UTType> registeredTypes(const QUrl &url);
    // The item's class from its content types, first rule that applies: a folder; a PDF; the first
    // playable type when its kind is accepted; a readable image type; an item that carries no
    // content type at all (an address alone) counts as an image; else unsupported.
    static DropItemClass classify(const QList<UTType> &types);
    // A dragged file that is no longer on disk (or a link to nothing) cannot be converted: unsupported.
    static DropItemClass classify(const QUrl &url);

    bool operator==(const DropSummary &) const = default;
};

} // namespace Tamble
