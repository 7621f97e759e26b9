import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The settings window: a sidebar of sections, and the pane of the selected one. Esc closes it
// like its close button.
Window {
    id: window

    required property var presenter
    required property var router
    required property var preferences
    required property var permissions
    required property var updates
    required property var about

    readonly property var sections: [
        {key: "general", title: "settings.section.general", symbol: "gearshape"},
        {key: "permissions", title: "settings.section.permissions", symbol: "lock.shield"},
        {key: "about", title: "settings.section.about", symbol: "info.circle"}
    ]

    objectName: "settings"
    title: qsTrId("settings.window.title")
    width: 900
    height: 600
    minimumWidth: 532
    minimumHeight: 371
    maximumWidth: 1520
    maximumHeight: 1060
    color: TamblePalette.windowBackground
    onClosing: presenter.windowClosed()

    // The section next to the one at `index` (before it for -1), shown and given the focus; none
    // past the first or the last.
    function stepSection(index, by) {
        const to = sectionRows.itemAt(index + by)
        if (!to)
            return
        window.router.section = to.modelData.key
        to.forceActiveFocus(Qt.TabFocusReason)
    }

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

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "settings.sidebar"
            color: TamblePalette.surface
            Layout.preferredWidth: 196
            Layout.fillHeight: true
            Accessible.role: Accessible.List

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 12
                anchors.bottomMargin: 8
                spacing: 2

                // In a column of their own, not in the layout: Qt Quick Layouts 6.4 can go on reading a
                // repeated item it has already lost when the items are made anew.
                Column {
                    id: sectionColumn
                    spacing: 2
                    Layout.fillWidth: true
                    // Its rows follow the sidebar's width, not its own (which the layout only gives it
                    // once it has rows of some size), and their own until the sidebar has one; it
                    // asks no width of its own.
                    Layout.preferredWidth: 0
                    Repeater {
                        id: sectionRows
                        model: window.sections
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            required property int index
                            readonly property bool isSelected: window.router.section === modelData.key
                            objectName: "settings.sidebar." + modelData.key
                            x: 8
                            width: sectionColumn.parent && sectionColumn.parent.width > 16 ? sectionColumn.parent.width - 16 : implicitWidth
                            implicitHeight: 32
                            radius: 10
                            color: isSelected ? (rowHover.hovered ? Qt.rgba(TamblePalette.accentSoft.r, TamblePalette.accentSoft.g, TamblePalette.accentSoft.b, 0.82)
                                                                  : TamblePalette.accentSoft)
                                              : rowHover.hovered ? TamblePalette.hoverFill : "transparent"
                            Accessible.role: Accessible.PageTab
                            Accessible.name: rowTitle.text
                            Accessible.selected: isSelected
                            Accessible.onPressAction: window.router.section = modelData.key
                            // The sections are reached with Tab like every other control, and chosen
                            // with Space or Return.
                            activeFocusOnTab: true
                            Keys.onSpacePressed: window.router.section = modelData.key
                            Keys.onReturnPressed: window.router.section = modelData.key
                            Keys.onEnterPressed: window.router.section = modelData.key
                            // Up and Down go along the sections, showing each, as in a list.
                            Keys.onUpPressed: window.stepSection(index, -1)
                            Keys.onDownPressed: window.stepSection(index, 1)

                            FocusRing { target: row; outset: 2 }

                            Rectangle {
                                visible: row.isSelected
                                x: 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: 3
                                height: 16
                                radius: 1.5
                                color: TamblePalette.accent
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                spacing: 8
                                Glyph {
                                    name: row.modelData.symbol
                                    font: Typography.body
                                    color: row.isSelected ? TamblePalette.accentText : TamblePalette.textPrimary
                                    Layout.preferredWidth: 20
                                }
                                Text {
                                    id: rowTitle
                                    text: qsTrId(row.modelData.title)
                                    font: Typography.body
                                    color: row.isSelected ? TamblePalette.accentText : TamblePalette.textPrimary
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            HoverHandler {
                                id: rowHover
                                cursorShape: Qt.PointingHandCursor
                            }
                            TapHandler {
                                onTapped: window.router.section = row.modelData.key
                            }
                        }
                    }
                }

                Item {
                    Layout.fillHeight: true
                    Layout.minimumHeight: 12
                }

                Rectangle {
                    id: tip
                    objectName: "settings.sidebar.tip"
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    implicitHeight: 32
                    radius: 10
                    color: tipHover.hovered ? Qt.rgba(TamblePalette.accentSoft.r, TamblePalette.accentSoft.g, TamblePalette.accentSoft.b, 0.82)
                                            : TamblePalette.accentSoft
                    Accessible.role: Accessible.Link
                    Accessible.name: tipTitle.text
                    Accessible.description: window.about ? window.about.tipJarAddress() : ""
                    Accessible.onPressAction: window.about.openTipJar("sidebar")
                    activeFocusOnTab: true
                    Keys.onSpacePressed: window.about.openTipJar("sidebar")
                    Keys.onReturnPressed: window.about.openTipJar("sidebar")
                    Keys.onEnterPressed: window.about.openTipJar("sidebar")

                    FocusRing { target: tip; outset: 2 }

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: 16
                        radius: 1.5
                        color: TamblePalette.accent
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 8
                        Glyph {
                            name: "cup.and.saucer.fill"
                            font: Typography.body
                            color: TamblePalette.accentText
                            Layout.preferredWidth: 20
                        }
                        Text {
                            id: tipTitle
                            text: qsTrId("settings.sidebar.tip")
                            font: Typography.body
                            color: TamblePalette.accentText
                            maximumLineCount: 1
                            fontSizeMode: Text.HorizontalFit
                            minimumPointSize: Typography.body.pointSize * 0.9
                            Layout.fillWidth: true
                        }
                    }
                    HoverHandler {
                        id: tipHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: window.about.openTipJar("sidebar")
                    }
                }
            }
        }

        TambleDivider {
            vertical: true
            color: TamblePalette.hairline
        }

        Loader {
            id: pane
            objectName: "settings.pane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: window.router.section === "permissions" ? permissionsPane
                           : window.router.section === "about" ? aboutPane : generalPane
            opacity: 1
            onLoaded: if (!Motion.reduceMotion) fadeIn.restart()
            NumberAnimation { id: fadeIn; target: pane; property: "opacity"; from: 0.4; to: 1; duration: 220; easing.type: Easing.InOutQuad }
        }
    }

    Component {
        id: generalPane
        GeneralPane { preferences: window.preferences }
    }
    Component {
        id: permissionsPane
        PermissionsPane { permissions: window.permissions }
    }
    Component {
        id: aboutPane
        AboutPane {
            updates: window.updates
            about: window.about
        }
    }
}
