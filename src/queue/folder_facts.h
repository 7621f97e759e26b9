#pragma once

#include <QString>
#include <QUrl>

#include <utility>

namespace Tamble {

// What the folder bar shows of one dropped folder.
struct FolderFacts
{
    QUrl root;
    QString parent; // the display path up to and including the separator before the name
    QString name;   // the folder's name, or the whole display path ("~" for the home folder)
    QString count;  // queueCountText of its items
    QString size;   // their total size
    bool isRecursive = true;

    bool operator==(const FolderFacts &) const = default;
};

// The folder's display path split into (parent, name), written from "~" inside the real home folder.
std::pair<QString, QString> folderDisplayParts(const QUrl &folder);
// "1 file", "3 files" in the interface language.
QString queueCountText(int count);

} // namespace Tamble
