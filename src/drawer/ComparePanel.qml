import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.Drawer
import Tamble.MainWindow

// One queued file beside its first output: the two pictures, the facts of both and the saving,
// and Done, which closes the panel. Until the output exists only the source is shown.
Rectangle {
    id: panel

    // The main queue model and the id of the compared item.
    property alias queue: facts.queue
    property alias itemID: facts.itemID
    readonly property alias facts: facts

    signal closeRequested()

    // The column titles: the eyebrow face, spaced out a little.
    readonly property font eyebrowFont: {
        const spaced = Typography.eyebrow
        spaced.letterSpacing = 0.6
        return spaced
    }

    objectName: "compare.panel"
    color: TamblePalette.windowBackground
    Accessible.role: Accessible.Grouping
    // Read as the compared file, as the toolbar titles it.
    Accessible.name: facts.sourceURL.toString() !== "" ? decodeURIComponent(facts.sourceURL.toString().replace(/.*\//, "")) : qsTrId("compare.before")

    ComparePanelModel { id: facts }

    // Return closes the panel like Done.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: panel.closeRequested()
    }

    component PreviewColumn: TambleCard {
        id: column
        property string title
        property url url
        property string kind

        objectName: "compare.column"
        level: TambleCard.Panel
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            width: parent.width
            height: parent.height
            spacing: 4

            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: column.title.toUpperCase()
                font: panel.eyebrowFont
                color: TamblePalette.textTertiary
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The file at the size of the column; its type's icon when it gives no picture.
                QuickLookPreview {
                    id: preview
                    objectName: column.objectName + ".preview"
                    anchors.fill: parent
                    anchors.margins: 8
                    url: column.url
                }
                ThumbnailImage {
                    objectName: column.objectName + ".icon"
                    visible: !preview.hasImage && !preview.isLoading
                    anchors.centerIn: parent
                    url: column.url
                    kind: column.kind
                    side: Math.max(16, Math.min(96, Math.min(parent.width, parent.height) - 16))
                }
            }
        }
    }

    component FactColumn: ColumnLayout {
        id: factColumn
        property string title
        property var rows: []

        Layout.alignment: Qt.AlignTop
        spacing: 2

        Text {
            text: factColumn.title.toUpperCase()
            font: panel.eyebrowFont
            color: TamblePalette.textTertiary
        }
        // In a column of their own, not in the layout: Qt Quick Layouts 6.4 can go on reading a
        // repeated item it has already lost when the rows change.
        Column {
            visible: factRows.count > 0
            spacing: factColumn.spacing
            Repeater {
                id: factRows
                model: factColumn.rows
                RowLayout {
                    required property var modelData
                    objectName: factColumn.objectName + ".row." + modelData.label
                    spacing: 4
                    Text { text: modelData.label; font: Typography.detail; color: TamblePalette.textSecondary }
                    Text {
                        objectName: factColumn.objectName + ".value." + modelData.label
                        text: modelData.value
                        font: Typography.numeric
                        color: TamblePalette.textPrimary
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 12

            RowLayout {
                objectName: "compare.previews"
                visible: facts.hasOutput
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 12
                PreviewColumn {
                    objectName: "compare.column.before"
                    title: qsTrId("compare.before")
                    url: facts.sourceURL
                    kind: facts.sourceKind
                }
                PreviewColumn {
                    objectName: "compare.column.after"
                    title: qsTrId("compare.after")
                    url: facts.firstOutputURL
                    kind: facts.outputKind
                }
            }

            ColumnLayout {
                visible: !facts.hasOutput
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 8
                PreviewColumn {
                    objectName: "compare.column.source"
                    title: qsTrId("compare.before")
                    url: facts.sourceURL
                    kind: facts.sourceKind
                }
                Text {
                    objectName: "compare.notYet"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTrId("compare.not_yet")
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                }
            }

            TambleCard {
                objectName: "compare.facts"
                level: TambleCard.Panel
                padded: true
                Layout.fillWidth: true
                implicitHeight: factsRow.implicitHeight + 2 * padding + 8

                RowLayout {
                    id: factsRow
                    x: 4
                    y: 4
                    width: parent.width - 8
                    spacing: 24

                    FactColumn {
                        objectName: "compare.facts.before"
                        title: qsTrId("compare.before")
                        rows: facts.beforeFacts
                    }
                    FactColumn {
                        objectName: "compare.facts.after"
                        visible: facts.hasAfterFacts
                        title: qsTrId("compare.after")
                        rows: facts.afterFacts
                    }
                    Item { Layout.fillWidth: true }
                    ColumnLayout {
                        objectName: "compare.saving"
                        visible: facts.hasSaving
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Accessible.role: Accessible.StaticText
                        Accessible.name: facts.savingText
                        Text {
                            objectName: "compare.saving.text"
                            Layout.alignment: Qt.AlignRight
                            text: facts.savingText
                            font: Typography.display
                            color: TamblePalette.success
                        }
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: qsTrId("compare.smaller")
                            font: Typography.detail
                            color: TamblePalette.textSecondary
                        }
                    }
                }
            }
        }

        TambleDivider { color: TamblePalette.hairline }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 32
            color: TamblePalette.surface
            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Item { Layout.fillWidth: true }
                TamblePrimaryButton {
                    objectName: "compare.done"
                    text: qsTrId("compare.done")
                    tone: TamblePrimaryButton.Accent
                    onClicked: panel.closeRequested()
                }
            }
        }
    }
}
