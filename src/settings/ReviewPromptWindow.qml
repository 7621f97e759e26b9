import QtQuick
import QtQuick.Window
import Tamble.UI
import Tamble.Settings

// The review prompt's window: fixed in size; Esc closes it as its close button does.
Window {
    id: window
    objectName: "review_prompt.window"

    required property ReviewPromptForm form

    width: 420
    height: 510
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 510
    maximumHeight: 510
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: qsTrId("review_prompt.window_title")
    color: TamblePalette.windowBackground

    // Ctrl+W closes the window as its close button does.
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.WindowShortcut
        onActivated: window.close()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        context: Qt.WindowShortcut
        onActivated: window.close()
    }

    ReviewPromptView {
        anchors.fill: parent
        form: window.form
        onCloseRequested: window.close()
    }
}
