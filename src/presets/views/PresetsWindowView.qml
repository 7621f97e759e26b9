import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tamble.UI

// The presets window's content: the list of presets at the left and the editor of the open one
// beside it (an empty state while none is open), and the question about unsaved edits.
Rectangle {
    id: root

    property QtObject presenter: null
    property QtObject windowModel: null
    property QtObject actions: null
    property QtObject draft: null

    readonly property bool alertShown: windowModel.hasPending || actions.hasPendingDelete || refusedAlert.visible
    readonly property bool editorTakesEscape: editorLoader.item !== null && !editorLoader.item.showsDone

    objectName: "presets.window"
    color: TamblePalette.windowBackground
    Accessible.role: Accessible.Pane

    // Opening the window opens the first stored preset when no editor is open.
    Component.onCompleted: windowModel.openFirstPresetIfIdle()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        PresetListColumn {
            actions: root.actions
            // Narrower in a small window, so the editor keeps room for its controls.
            Layout.preferredWidth: Math.max(360, Math.min(480, root.width * 0.38))
            Layout.fillHeight: true
        }
        TambleDivider { vertical: true }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                objectName: "presets.empty"
                anchors.fill: parent
                visible: !root.windowModel.hasEditor
                style: EmptyState.Pane
                title: qsTrId("presets.empty.title")
                message: qsTrId("presets.empty.message")
                action: ({ title: qsTrId("settings.presets.new"), identifier: "presets.empty.new",
                           perform: () => root.actions.newPreset() })
                mark: Component {
                    Glyph {
                        name: "slider.horizontal.3"
                        font: Typography.title
                        color: TamblePalette.textTertiary
                    }
                }
            }

            // One editor view per open preset: another preset (or a new one) builds a fresh view.
            Loader {
                id: editorLoader
                anchors.fill: parent
                property string key: root.presenter.editorKey
                active: root.windowModel.hasEditor
                onKeyChanged: {
                    active = false
                    active = Qt.binding(() => root.windowModel.hasEditor)
                }
                sourceComponent: PresetEditorView {
                    draft: root.draft
                    isNew: root.windowModel.isNewPreset
                    isDirty: root.windowModel.hasUnsavedChanges
                    saveFailure: root.windowModel.saveFailure
                    acceptsKeys: !root.alertShown
                    onSaveRequested: root.windowModel.save()
                    onRevertRequested: root.windowModel.revert()
                    onDiscardNewRequested: root.windowModel.discardNew()
                    onDoneRequested: root.presenter.done()
                }
            }
        }
    }

    TambleAlert {
        id: unsavedAlert
        objectName: "presets.unsaved"
        anchors.centerIn: parent
        visible: root.windowModel.hasPending
        title: root.presenter.unsavedTitle
        message: qsTrId("presets.unsaved.message")
        focusButton: saveButton.enabled ? saveButton : cancelButton
        // Any dismissal clears the held move, after the alert has gone.
        onClosed: Qt.callLater(() => { if (root.windowModel.hasPending) root.presenter.answerUnsaved("cancel") })

        actions: [
            TambleSecondaryButton {
                objectName: "presets.unsaved.discard"
                pressEffect: PressEffect.Discards
                text: qsTrId("presets.unsaved.discard")
                onClicked: root.presenter.answerUnsaved("discard")
            },
            TambleSecondaryButton {
                id: cancelButton
                objectName: "presets.unsaved.cancel"
                text: qsTrId("presets.unsaved.cancel")
                onClicked: root.presenter.answerUnsaved("cancel")
            },
            TamblePrimaryButton {
                id: saveButton
                objectName: "presets.unsaved.save"
                // A draft without a name cannot be stored: Discard or Cancel remain.
                enabled: root.draft !== null && !root.draft.nameIsBlank
                text: qsTrId("presets.unsaved.save")
                onClicked: root.presenter.answerUnsaved("save")
            }
        ]
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: unsavedAlert.visible && root.draft !== null && !root.draft.nameIsBlank
            onActivated: root.presenter.answerUnsaved("save")
        }
    }

    // A save the file refused after the editor had left its preset, or after the window had
    // closed: what was not saved, and the way back to it. After the unsaved-changes question,
    // never over it.
    TambleAlert {
        id: refusedAlert
        objectName: "presets.refused"
        anchors.centerIn: parent
        visible: root.windowModel.refusedName !== "" && !root.windowModel.hasPending && !root.actions.hasPendingDelete
        title: root.presenter.refusedTitle
        message: qsTrId("presets.refused.message")
        focusButton: showButton
        // Escape keeps the edits: the preset opens with them.
        onClosed: Qt.callLater(() => { if (root.windowModel.refusedName !== "" && !root.windowModel.hasPending) root.presenter.answerRefused("show") })

        // The window may be opened again for it, or brought forward, after the alert took the
        // focus: the focus (and its ring) goes back to Show Changes once the window is active.
        Connections {
            target: root.Window.window
            function onActiveChanged() {
                if (!root.Window.window.active || !refusedAlert.visible)
                    return
                // Through the alert itself: a control that has the focus already keeps the reason
                // it first had it for, and with it no ring.
                refusedAlert.contentItem.forceActiveFocus()
                showButton.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: refusedAlert.visible
            onActivated: root.presenter.answerRefused("show")
        }

        actions: [
            TambleSecondaryButton {
                objectName: "presets.refused.discard"
                pressEffect: PressEffect.Discards
                text: qsTrId("presets.unsaved.discard")
                onClicked: root.presenter.answerRefused("discard")
            },
            TamblePrimaryButton {
                id: showButton
                objectName: "presets.refused.show"
                text: qsTrId("presets.refused.show")
                onClicked: root.presenter.answerRefused("show")
            }
        ]
    }
}
