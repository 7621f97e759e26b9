import QtQuick
import QtQuick.Window
import Tamble.UI

// The presets window: its content between 1040 x 540 and 2400 x 1440; Esc closes it the way its
// close button does, and its presenter decides whether it may close.
Window {
    id: window

    property QtObject presenter: null
    property QtObject windowModel: null
    property QtObject actions: null
    property QtObject draft: null

    objectName: "presets"
    title: qsTrId("presets.window.title")
    width: 1320
    height: 800
    minimumWidth: 1040
    minimumHeight: 540
    maximumWidth: 2400
    maximumHeight: 1440
    color: TamblePalette.windowBackground

    onClosing: (close) => {
        close.accepted = window.presenter.windowShouldClose()
        if (close.accepted)
            window.presenter.windowWillClose()
    }

    // Ctrl+W closes the window as its close button does.
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.WindowShortcut
        enabled: !view.alertShown
        onActivated: window.close()
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        // While the editor has a Cancel of its own, Esc is that.
        enabled: !view.editorTakesEscape && !view.alertShown
        onActivated: window.close()
    }

    PresetsWindowView {
        id: view
        anchors.fill: parent
        presenter: window.presenter
        windowModel: window.windowModel
        actions: window.actions
        draft: window.draft
    }
}
