import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Tamble.UI

// Edits a name template: the template in a field, a grid of buttons that add the tokens at its
// end, and a one-line preview of the name it gives (rendered by the container).
ColumnLayout {
    id: field

    property string template: ""
    property string preview: ""
    property string accessibilityID: ""
    property int columns: 4
    // The buttons' texts, by the token's case name.
    readonly property var tokenLabels: ({
        name: qsTrId("editor.token.name"),
        counter: qsTrId("editor.token.counter"),
        date: qsTrId("editor.token.date"),
        width: qsTrId("editor.token.width"),
        height: qsTrId("editor.token.height"),
        format: qsTrId("editor.token.format"),
        preset: qsTrId("editor.token.preset")
    })

    // Adds a token at the end of the template, after a "-" unless the template is empty or already
    // ends in a separator; each step is its own write, so the container sees both.
    function insertToken(tokenText) {
        for (const step of NameTemplateTokens.insertionSteps(template, tokenText))
            template = step
    }

    spacing: 8

    TambleTextField {
        objectName: field.accessibilityID
        font: Typography.monoBody
        text: field.template
        Layout.fillWidth: true
        Accessible.name: qsTrId("preset.editor.naming")
        onTextEdited: field.template = text
    }

    // A plain grid, not a layout: Qt Quick Layouts 6.4 can go on reading a repeated item it has
    // already lost when the items are made anew.
    Grid {
        id: tokenGrid
        columns: field.columns
        columnSpacing: 4
        rowSpacing: 4
        Layout.fillWidth: true
        // Its buttons follow its width: it asks none of its own.
        Layout.preferredWidth: 0

        Repeater {
            model: NameTemplateTokens.tokens
            delegate: AbstractButton {
                id: token
                required property var modelData

                objectName: field.accessibilityID + ".token." + modelData.name
                hoverEnabled: true
                implicitWidth: label.implicitWidth + 16
                implicitHeight: Math.max(22, label.implicitHeight + 4)
                // Equal columns across the field.
                width: (tokenGrid.width - tokenGrid.columnSpacing * (tokenGrid.columns - 1)) / Math.max(1, tokenGrid.columns)
                Accessible.role: Accessible.Button
                Accessible.name: field.tokenLabels[modelData.name]
                ToolTip.visible: hovered
                ToolTip.text: modelData.text
                ToolTip.delay: 600
                onClicked: field.insertToken(modelData.text)

                FocusRing { target: token; outset: 2; radius: token.height / 2 + 2 }

                background: Rectangle {
                    radius: height / 2
                    color: TamblePalette.accentSoft
                }
                contentItem: Item {
                    Row {
                        id: label
                        anchors.centerIn: parent
                        spacing: 2
                        Glyph {
                            name: "plus"
                            font: Typography.eyebrow
                            color: TamblePalette.accentText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "label"
                            text: field.tokenLabels[token.modelData.name]
                            font: Typography.detail
                            color: TamblePalette.accentText
                            maximumLineCount: 1
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }

                HoverPointingHandCursor {}
            }
        }
    }

    RowLayout {
        spacing: 4
        Layout.fillWidth: true

        Glyph {
            name: "eye"
            font: Typography.detail
            color: TamblePalette.textSecondary
            Accessible.ignored: true
        }
        Text {
            objectName: field.accessibilityID + ".preview"
            text: field.preview
            font: Typography.monoDetail
            color: TamblePalette.textSecondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
}
