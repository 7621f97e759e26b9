import QtQuick
import Tamble.UI

// The first-run window: the onboarding flow at a fixed 560 by 480. Esc does not close it; closing
// it before finishing ends the program.
Window {
    id: window

    required property var presenter
    required property var preferences
    required property var permissions
    required property var presets

    objectName: "onboarding"
    title: qsTrId("onboarding.window.title")
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: 560
    height: 480
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: 480
    maximumHeight: 480
    color: TamblePalette.windowBackground
    onClosing: presenter.windowClosed()

    OnboardingFlowView {
        anchors.fill: parent
        preferences: window.preferences
        permissions: window.permissions
        presets: window.presets
        onFinished: window.presenter.finish()
    }
}
