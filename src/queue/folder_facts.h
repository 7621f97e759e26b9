#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace Tamble {

// What the folder bar shows of one dropped folder.
struct FolderFacts
{
    QUrl root;
    QString parent; // the display path up to and including the separator before the name
    QString name;   // the folder's name, or the whole display path ("~" for the home folder)
    QString distinctName; // the name, with parents where another dropped folder has the same name
    QString count;  // queueCountText of its items
    QString size;   // their total size
    bool isRecursive = true;

    bool operator==(const FolderFacts &) const = default;
};

// The folder's display path split into (parent, name), written from "~" inside the real home folder.
std::pair<QString, QString> folderDisplayParts(const QUrl &folder);
// Where another of the dropped folders `roots` has the same name as `folder`: the folder's display
// path from as many parents up as it takes to tell them apart ("Trip/photos"); none where its
// name is its own.
std::optional<QString> distinguishedFolderName(const QUrl &folder, const QList<QUrl> &roots);
// "1 file", "3 files" in the interface language.
QString queueCountText(int count);

} // namespace Tamble
