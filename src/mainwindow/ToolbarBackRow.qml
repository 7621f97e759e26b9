import QtQuick
import QtQuick.Layouts
import Tamble.UI

// Back and the title of the screen that covers the queue, in the main window's toolbar
// (MainToolbar.qml), which makes them the first time a screen does.
RowLayout {
    id: row

    // The main window's toolbar: its router, and going back.
    required property Item toolbar
    readonly property alias backButton: back

    spacing: 12

    TambleSecondaryButton {
        id: back
        objectName: "main.back"
        text: qsTrId("main.back")
        Accessible.name: qsTrId("main.back")
        // A click leaves the focus where it was: the button goes with the screen it closes.
        focusPolicy: Qt.TabFocus
        onClicked: row.toolbar.goBack()
        contentItem: RowLayout {
            spacing: 4
            Glyph {
                name: "chevron.left"
                font: Typography.detail
                color: back.labelColor
            }
            Text {
                text: back.text
                font: back.font
                color: back.labelColor
            }
        }
    }
    Text {
        objectName: "main.toolbar.title"
        Layout.fillWidth: true
        Layout.maximumWidth: 240
        Layout.minimumWidth: 0
        text: !row.toolbar.router ? ""
              : row.toolbar.router.currentKind === "compare" ? row.toolbar.router.currentTitle
              : row.toolbar.hasRoute ? qsTrId("history.window.title") : ""
        font: Typography.title
        color: TamblePalette.textPrimary
        maximumLineCount: 1
        elide: Text.ElideMiddle
    }
}
