#include "mainwindow/drop_summary.h"

#include "recipes/image_formats.h"
#include "recipes/input_kinds.h"
#include "shared/playable_media.h"

#include "platform/file_name.h"

#include <sys/stat.h>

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
    // A link is dragged as what it points to, the way intake takes it. The name's bytes need not be
    // UTF-8, which Qt's own file classes cannot name.
    QString path = url.toLocalFile();
    struct stat st {};
    if (path.isEmpty() || ::lstat(FileName::encode(path).constData(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        path = FileName::canonical(path);
    if (path.isEmpty())
        return {};
    if (const auto type = UTType::forFile(path))
        return {*type};
    return {};
}

DropItemClass DropSummary::classify(const QUrl &url)
{
    // Without this, a missing file would carry no type and be taken for an address alone.
    struct stat st {};
    if (url.isLocalFile() && ::stat(FileName::encode(url.toLocalFile()).constData(), &st) != 0)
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
