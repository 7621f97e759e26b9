import QtQuick
import Tamble.UI

// The small square preview of a file: its type icon at once, the thumbnail in its place when one
// can be made, drawn on a backing of its own (the icon never shows through a transparent
// picture). `kind` is "image", "pdf", "video" or "audio".
Item {
    id: root

    property url url
    // The name the type icon goes by; by default the url's last part. A file with no thumbnail to
    // make (no url) shows the icon of this name alone.
    property string fileName: ""
    property string kind: "image"
    property real side: 40
    readonly property bool hasThumbnail: picture.hasImage

    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    FileTypeIcon {
        objectName: "fileTypeIcon"
        anchors.fill: parent
        side: root.side
        opacity: picture.hasImage ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        fileName: {
            if (root.fileName !== "")
                return root.fileName
            const path = root.url.toString()
            return decodeURIComponent(path.substring(path.lastIndexOf("/") + 1))
        }
    }

    ThumbnailPicture {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        url: root.url
        kind: root.kind
        side: root.side
        backing: TamblePalette.inset
        edge: TamblePalette.hairline
        opacity: hasImage ? 1 : 0
        Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }
}
