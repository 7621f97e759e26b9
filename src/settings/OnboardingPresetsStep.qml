import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The last onboarding step: which presets the file managers' menus offer. Presets are grouped by
// kind, in two balanced columns when they fit, else one scrolling column; at most 8 can be chosen,
// and while 8 are, the others' switches are disabled.
ColumnLayout {
    id: step

    property var presets
    readonly property int count: presets ? presets.count : 0
    readonly property int limit: presets ? presets.limit : 8
    readonly property bool full: count >= limit

    objectName: "onboarding.step.presets"
    spacing: 12

    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        SectionHeader {
            title: qsTrId("onboarding.presets.title")
            subtitle: qsTrId("onboarding.presets.subtitle")
        }
        TambleChip {
            objectName: "onboarding.presets.count"
            text: step.count + "/" + step.limit
            symbol: "contextualmenu.and.cursorarrow"
            tone: step.full ? TambleChip.Warning : TambleChip.Accent
            font: Typography.detail
            Layout.alignment: Qt.AlignTop
            Accessible.name: TextFormat.fill(qsTrId("settings.presets.menu_count %lld %lld"), [step.count, step.limit])
            ToolTip.visible: chipHover.hovered
            ToolTip.text: Accessible.name
            HoverHandler { id: chipHover }
        }
    }

    TambleCard {
        id: card
        objectName: "onboarding.presets.list"
        level: TambleCard.Section
        border: TamblePalette.hairline
        Layout.fillWidth: true
        Layout.fillHeight: true

        readonly property bool twoColumns: columns.implicitHeight + 4 <= height

        // Sized by hand, not by a layout: the columns are measured while hidden, to tell whether
        // they fit, and a hidden layout gives its items no width (a column of no width has no rows).
        Row {
            id: columns
            objectName: "onboarding.presets.columns"
            readonly property bool hasRight: !!step.presets && step.presets.rightGroups.length > 0
            visible: card.twoColumns
            width: card.width
            spacing: 0

            PresetColumn {
                id: leftColumn
                width: columns.hasRight ? Math.floor((columns.width - 1) / 2) : columns.width
                groups: step.presets ? step.presets.leftGroups : []
            }
            Rectangle {
                visible: columns.hasRight
                color: TamblePalette.hairline
                width: 1
                height: Math.max(leftColumn.height, rightColumn.height)
            }
            PresetColumn {
                id: rightColumn
                visible: columns.hasRight
                width: Math.max(0, columns.width - 1 - leftColumn.width)
                groups: step.presets ? step.presets.rightGroups : []
            }
        }

        // One group an entry, its header pinned to the top while its presets scroll under it.
        ListView {
            id: single
            objectName: "onboarding.presets.scroll"
            visible: !card.twoColumns
            width: card.width
            height: card.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: 8
            ScrollBar.vertical: TambleScrollBar { policy: ScrollBar.AlwaysOn }
            model: visible && step.presets ? step.presets.groups : []

            section.property: "title"
            section.criteria: ViewSection.FullString
            section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
            section.delegate: GroupHeader {
                required property string section
                objectName: "onboarding.presets.header." + section
                width: single.width
                z: 2
                title: section
            }
            delegate: PresetColumn {
                required property var modelData
                width: single.width
                groups: [modelData]
                showsHeaders: false
            }
        }
    }

    Label {
        objectName: "onboarding.presets.full"
        visible: step.full
        text: TextFormat.fill(qsTrId("settings.presets.menu_full %lld", step.limit), [step.limit])
        font: Typography.detail
        color: TamblePalette.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // A group's title over its presets, as wide as the column.
    component GroupHeader: Rectangle {
        id: header
        property string title
        color: TamblePalette.hoverFill
        implicitHeight: groupTitle.implicitHeight + 6
        Accessible.role: Accessible.Heading
        Accessible.name: groupTitle.text
        Text {
            id: groupTitle
            x: 8
            y: 4
            text: header.title
            font.family: Typography.eyebrow.family
            font.pointSize: Typography.eyebrow.pointSize
            font.weight: Typography.eyebrow.weight
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.6
            color: TamblePalette.textTertiary
        }
    }

    // Plain columns, not layouts, around the repeated groups and rows: Qt Quick Layouts 6.4 can go
    // on reading a repeated item it has already lost when the presets change under the step.
    component PresetColumn: Column {
        id: column
        property var groups: []
        // The list of one column draws the headers itself, pinned.
        property bool showsHeaders: true
        spacing: 0

        Repeater {
            model: column.groups
            delegate: Column {
                id: group
                required property var modelData
                width: column.width
                spacing: 0

                GroupHeader {
                    visible: column.showsHeaders
                    title: group.modelData.title
                    width: group.width
                }

                Repeater {
                    model: group.modelData.presets
                    delegate: ColumnLayout {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool shows: step.presets.revision >= 0 && step.presets.isShown(modelData.id)
                        readonly property bool rowEnabled: shows || !step.full
                        width: group.width
                        spacing: 0

                        TambleDivider {
                            visible: row.index >= 1
                            color: TamblePalette.hairline
                            Layout.leftMargin: 40
                        }
                        RowLayout {
                            objectName: "onboarding.presets.row." + row.modelData.id
                            enabled: row.rowEnabled
                            spacing: 8
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            Layout.rightMargin: 8
                            Layout.topMargin: 2
                            Layout.bottomMargin: 2
                            ToolTip.visible: rowHover.hovered
                            ToolTip.text: row.modelData.tooltip
                            HoverHandler { id: rowHover }

                            Rectangle {
                                implicitWidth: 24
                                implicitHeight: 24
                                radius: 4
                                color: TamblePalette.accentSoft
                                Accessible.ignored: true
                                Glyph {
                                    anchors.centerIn: parent
                                    name: row.modelData.symbolName
                                    font: Typography.bodyMedium
                                    color: TamblePalette.accentText
                                }
                            }
                            Text {
                                text: row.modelData.name
                                font: Typography.body
                                color: row.rowEnabled ? TamblePalette.textPrimary : TamblePalette.textTertiary
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Layout.rightMargin: 4
                            }
                            TambleSwitch {
                                accessibilityID: "onboarding.presets.toggle." + row.modelData.id
                                Accessible.name: row.modelData.name
                                Accessible.description: row.modelData.tooltip
                                stored: row.shows
                                onRequested: (on) => step.presets.setShows(row.modelData.id, on)
                            }
                        }
                    }
                }
            }
        }
    }
}
