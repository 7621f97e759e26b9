#include "mainwindow/drop_summary.h"

#include "recipes/image_formats.h"
#include "recipes/input_kinds.h"
#include "shared/playable_media.h"

#include <QFileInfo>

namespace Tamble {

int DropSummary::total() const
{
    int sum = folders + unsupported;
    for (int count : counts)
        sum += count;
    return sum;
}

DropSummary DropSummary::of(const QList<QUrl> &urls)
{
    DropSummary summary;
    for (const QUrl &url : urls) {
        const DropItemClass item = classify(url);
        switch (item.tag) {
        case DropItemClass::Tag::folder: ++summary.folders; break;
        case DropItemClass::Tag::unsupported: ++summary.unsupported; break;
        case DropItemClass::Tag::kind: ++summary.counts[item.kind]; break;
        }
    }
    return summary;
}

QList<UTType> DropSummary::registeredTypes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    // A link is dragged as what it points to, the way intake takes it.
    const QString path = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (path.isEmpty())
        return {};
    if (const auto type = UTType::forFile(path))
        return {*type};
    return {};
}

DropItemClass DropSummary::classify(const QUrl &url)
{
    // Without this, a missing file would carry no type and be taken for an address alone.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return DropItemClass::unsupported();
    return classify(registeredTypes(url));
}

DropItemClass DropSummary::classify(const QList<UTType> &types)
{
    for (const UTType &type : types) {
        if (type.conforms(UTType::folder()) || type.conforms(UTType::directory()))
            return DropItemClass::folder();
    }
    for (const UTType &type : types) {
        if (type.conforms(UTType::pdf()))
            return DropItemClass::of(InputKind::pdf);
    }
    // Only the first playable type is asked for its kind.
    for (const UTType &type : types) {
        if (!isPlayableMedia(type))
            continue;
        // Every kind that classifies is one the intake accepts.
        if (const auto kind = classifyInputKind(type))
            return DropItemClass::of(*kind);
        break;
    }
    const QSet<QString> &readableIDs = readableImageTypeIdentifiers();
    for (const UTType &type : types) {
        if (readableIDs.contains(type.identifier()))
            return DropItemClass::of(InputKind::image);
        for (const UTType &readable : readableImageTypes()) {
            if (type.conforms(readable))
                return DropItemClass::of(InputKind::image);
        }
    }
    if (types.isEmpty())
        return DropItemClass::of(InputKind::image);
    return DropItemClass::unsupported();
}

} // namespace Tamble
