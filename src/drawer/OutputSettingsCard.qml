import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Drawer
import Tamble.Presets

// The expanded, editable card of one target of a queue group: the preset dropdown with the
// target's summary and figures, the problem line, revert / update / save as for an edited target,
// and the recipe editor over the card's draft. Edits reach the queue 0.25 s after the last change.
Rectangle {
    id: card

    // The card's logic: the queue, the group, the target and the router are set on it.
    readonly property alias model: cardModel
    property alias queue: cardModel.queue
    property alias groupIdentifier: cardModel.groupIdentifier
    property alias targetID: cardModel.targetID
    property alias router: cardModel.router
    property string problemText
    property bool problemIsNeutral: false
    property bool canRemove: true
    property string identifier
    // The target's figures (from the group's output facts).
    property string estimate
    property bool isMeasured: false
    property string saving
    property bool isPlanning: false

    signal remove()

    objectName: identifier
    implicitWidth: 360
    implicitHeight: content.implicitHeight + 24
    radius: 14
    color: TamblePalette.surface
    border.width: 1.5
    border.color: TamblePalette.accent
    Accessible.role: Accessible.Grouping
    Accessible.name: cardModel.currentName

    OutputSettingsCardModel { id: cardModel }

    // Whatever waits in the debounce is stored when the card goes.
    Component.onDestruction: cardModel.disappeared()

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4

                TambleDropdown {
                    id: dropdown
                    accessibilityID: card.identifier + ".preset"
                    // Nothing beside the picker names it: a screen reader says what it sets.
                    label: qsTrId("editor.output.preset")
                    Layout.fillWidth: true
                    minWidth: 132
                    sections: cardModel.pickerSections
                    selection: cardModel.pickerSelection
                    title: cardModel.currentName
                    symbol: cardModel.currentSymbol
                    onSelectionChanged: {
                        if (selection !== cardModel.pickerSelection) {
                            cardModel.choosePreset(selection)
                            selection = Qt.binding(() => cardModel.pickerSelection)
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        id: summaryText
                        objectName: card.identifier + ".summary"
                        visible: cardModel.hasCurrentPreset
                        Layout.fillWidth: true
                        // The first part alone on the first line when the whole does not fit.
                        readonly property int split: cardModel.summary.indexOf(" · ")
                        // Measured once the row is laid out, never while: a text changed by the width
                        // the row is giving it leaves the row unplaced, its figures over the summary.
                        property bool fits: true
                        onWidthChanged: refit.restart()
                        Timer {
                            id: refit
                            interval: 0
                            onTriggered: summaryText.fits = oneLine.advanceWidth <= summaryText.width
                        }
                        text: fits || split < 0 ? cardModel.summary
                                                : cardModel.summary.substring(0, split) + " ·\n" + cardModel.summary.substring(split + 3)
                        textFormat: Text.PlainText
                        font: Typography.detail
                        color: TamblePalette.textSecondary
                        elide: Text.ElideRight
                        TextMetrics {
                            id: oneLine
                            font: Typography.detail
                            renderType: TextMetrics.NativeRendering
                            text: cardModel.summary
                            onMetricsChanged: refit.restart()
                        }
                    }
                    BusyIndicator {
                        objectName: card.identifier + ".planning"
                        visible: card.isPlanning
                        running: visible
                        implicitWidth: 14
                        implicitHeight: 14
                    }
                    Text {
                        objectName: card.identifier + ".estimate"
                        visible: card.estimate !== ""
                        text: card.estimate
                        textFormat: Text.PlainText
                        font: Typography.numeric
                        color: card.isMeasured ? TamblePalette.textPrimary : TamblePalette.textSecondary
                    }
                    TambleChip {
                        objectName: card.identifier + ".saving"
                        visible: card.saving !== ""
                        text: card.saving
                        symbol: "arrow.down"
                        tone: TambleChip.Success
                        font: Typography.numeric
                    }
                }
            }

            GlyphButton {
                objectName: card.identifier + ".remove"
                pressEffect: PressEffect.Removes
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                systemImage: "xmark"
                help: card.canRemove ? qsTrId("inspector.output.remove") : qsTrId("inspector.output.last")
                // A screen reader names the button by what it does; the reason it cannot is its description.
                Accessible.name: qsTrId("inspector.output.remove")
                Accessible.description: card.canRemove ? "" : qsTrId("inspector.output.last")
                side: 24
                enabled: card.canRemove
                restTint: TamblePalette.textTertiary
                onClicked: card.remove()
            }
        }

        ProblemLine {
            objectName: card.identifier + ".problem"
            visible: card.problemText !== ""
            Layout.fillWidth: true
            text: card.problemText
            isNeutral: card.problemIsNeutral
        }

        // The name of a new preset; it closes only by saving, choosing another preset or a change
        // of the target. Shown, it takes the focus: the user goes on by typing the name.
        RowLayout {
            objectName: card.identifier + ".nameRow"
            visible: cardModel.isEditedTarget && cardModel.isNamingPreset
            Layout.fillWidth: true
            spacing: 8
            onVisibleChanged: if (visible) presetNameField.forceActiveFocus(Qt.OtherFocusReason)

            TambleTextField {
                id: presetNameField
                objectName: card.identifier + ".presetName"
                Layout.fillWidth: true
                placeholderText: qsTrId("editor.output.preset_name")
                Accessible.name: qsTrId("editor.output.preset_name")
                text: cardModel.presetName
                maximumLength: cardModel.nameLimit
                onTextEdited: cardModel.presetName = text
                onAccepted: cardModel.saveAsPreset()
            }
            TambleSecondaryButton {
                objectName: card.identifier + ".savePreset"
                text: qsTrId("editor.output.save")
                enabled: cardModel.canSavePreset
                onClicked: cardModel.saveAsPreset()
            }
        }

        // Revert, Update and Save as New side by side where they fit, one under the other where
        // the card is too narrow for them; a label longer than the whole card is elided.
        GridLayout {
            id: actions
            objectName: card.identifier + ".actions"
            visible: cardModel.isEditedTarget && !cardModel.isNamingPreset
            Layout.fillWidth: true
            columnSpacing: 12
            rowSpacing: 0
            readonly property real rowWidth: (revertButton.visible ? revertButton.implicitWidth + columnSpacing : 0)
                                             + (updateButton.visible ? updateButton.implicitWidth + columnSpacing : 0)
                                             + saveAsButton.implicitWidth
            columns: rowWidth <= width ? 4 : 1

            TambleTertiaryButton {
                id: revertButton
                objectName: card.identifier + ".revert"
                // It gives up this batch's edits, yet it is offered, not warned of: the accent.
                pressEffect: PressEffect.Discards
                dangerLook: false
                visible: cardModel.hasBase
                Layout.maximumWidth: content.width
                text: qsTrId("editor.output.revert")
                font: Typography.detail
                onClicked: cardModel.revert()
            }
            TambleTertiaryButton {
                id: updateButton
                objectName: card.identifier + ".update"
                visible: cardModel.canUpdate
                Layout.maximumWidth: content.width
                text: cardModel.updateTitle
                font: Typography.detail
                onClicked: cardModel.updatePreset()
            }
            TambleTertiaryButton {
                id: saveAsButton
                objectName: card.identifier + ".saveAs"
                Layout.maximumWidth: content.width
                text: qsTrId("editor.output.save_as")
                icon.name: "square.and.arrow.down"
                font: Typography.detail
                onClicked: cardModel.beginSaveAs()
            }
            Item {
                visible: actions.columns > 1
                Layout.fillWidth: true
            }
        }

        // An update or a new preset the store could not write: the edits stay on the target.
        ProblemLine {
            objectName: card.identifier + ".storeFailure"
            visible: cardModel.storeFailure !== ""
            Layout.fillWidth: true
            text: cardModel.storeFailure
            isNeutral: false
        }

        // The presets window's editor over the card's draft, its sections drawn as sections.
        Item {
            property int editorSectionStyle: EditorSectionStyle.Section
            Layout.fillWidth: true
            implicitHeight: recipeEditor.implicitHeight

            RecipeEditor {
                id: recipeEditor
                width: parent.width
                draft: cardModel.draftBinding
                startsAdvancedOpen: false
                isWide: false
                keepsOriginals: cardModel.keepsOriginals
                identifier: card.identifier + ".editor"
            }
        }
    }
}
