import QtQuick
import QtQuick.Layouts
import Tamble.UI

// An option of the advanced group that is one switch: as a row, the symbol, title and detail at
// the left and the switch at the right; as a card, the switch in the heading line and the detail
// below.
EditorCard {
    id: tile

    property QtObject binding: null
    property string field: ""
    // Localisation keys.
    property string titleKey: ""
    property string detailKey: ""
    property string tileSymbol: ""
    property string accessibilityID: ""

    RowLayout {
        visible: tile.isRow
        spacing: 24
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Glyph {
                name: tile.tileSymbol
                font: Typography.detail
                color: TamblePalette.accent
                Layout.preferredWidth: 16
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "title"
                    text: qsTrId(tile.titleKey)
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "detail"
                    text: qsTrId(tile.detailKey)
                    font: Typography.detail
                    color: TamblePalette.textTertiary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
        DraftSwitch {
            accessibilityID: tile.isRow ? tile.accessibilityID : ""
            Accessible.name: qsTrId(tile.titleKey)
            Accessible.description: qsTrId(tile.detailKey)
            binding: tile.binding
            field: tile.field
            visible: tile.isRow
        }
    }

    ColumnLayout {
        visible: !tile.isRow
        spacing: 8
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            EditorHeading { title: tile.titleKey; symbol: tile.tileSymbol }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            DraftSwitch {
                accessibilityID: tile.isRow ? "" : tile.accessibilityID
                Accessible.name: qsTrId(tile.titleKey)
                Accessible.description: qsTrId(tile.detailKey)
                binding: tile.binding
                field: tile.field
                visible: !tile.isRow
            }
        }
        Text {
            text: qsTrId(tile.detailKey)
            font: Typography.detail
            color: TamblePalette.textTertiary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
