import QtQuick
import QtQuick.Window

// The window of the secondary windows: Esc closes it the way its close button does.
Window {
    id: window

    Shortcut {
        sequences: [StandardKey.Cancel]
        context: Qt.WindowShortcut
        onActivated: window.close()
    }
}
