import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The bar at the top of the main window: the brand, or Back and the screen's title while a screen
// covers the queue; then the doors: history (only over the queue), presets and settings in one
// capsule, quit in its own. When the row does not fit, the brand folds onto two lines, then the
// doors keep only their symbols. Ctrl+[ goes back.
Rectangle {
    id: toolbar
    objectName: "main.toolbar"

    // The main window's router.
    property QtObject router: MainRouter

    readonly property bool hasRoute: router && router.depth > 0
    // Back, while a screen covers the queue and once it has been made.
    readonly property Item backButton: backRow.item ? backRow.item.backButton : null
    // 1: inline brand and titled doors; 2: stacked brand; 3: stacked brand and symbol-only doors.
    readonly property int rowForm: {
        const available = width - 32
        const leading = hasRoute ? backRow.implicitWidth : inlineBrandWidth
        if (leading + 8 + 12 + doorsWidth(true) <= available)
            return 1
        const stackedLeading = hasRoute ? backRow.implicitWidth : stackedBrandWidth
        if (stackedLeading + 8 + 12 + doorsWidth(true) <= available)
            return 2
        return 3
    }
    readonly property bool showsDoorTitles: rowForm < 3
    readonly property real inlineBrandWidth: 30 + 10 + nameMetrics.width + 12 + 1 + 12 + taglineMetrics.width
    readonly property real stackedBrandWidth: 30 + 10 + Math.max(nameMetrics.width, taglineMetrics.width)

    signal presetsRequested()
    signal settingsRequested()
    signal quitRequested()

    function doorsWidth(titled) {
        let capsule = 6 + 2 * 2
        for (const door of [historyDoor, presetsDoor, settingsDoor]) {
            if (door.visible)
                capsule += door.widthFor(titled)
        }
        return capsule + 8 + 6 + quitDoor.widthFor(titled)
    }

    function goBack() {
        if (router && router.depth > 0)
            router.removeLast()
    }

    implicitHeight: 56
    color: TamblePalette.surface
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Tamble"

    // Measured as the labels are drawn: the system's rasterizer lays text out with hinted widths.
    TextMetrics { id: nameMetrics; font: Typography.brandTitle; renderType: TextMetrics.NativeRendering; text: "Tamble" }
    TextMetrics { id: taglineMetrics; font: Typography.brandTagline; renderType: TextMetrics.NativeRendering; text: qsTrId("brand.tagline") }

    Shortcut {
        objectName: "main.back.shortcut"
        sequence: "Ctrl+["
        enabled: toolbar.hasRoute
        onActivated: toolbar.goBack()
    }

    component Door: TambleToolbarDoorButton {
        id: door
        property string symbol: ""
        property string help: text
        function widthFor(titled) {
            return titled ? Math.max(30, doorTitle.implicitWidth + 16 + 6 + leftPadding + rightPadding)
                          : 30
        }
        T.ToolTip.visible: hovered
        T.ToolTip.text: help
        T.ToolTip.delay: 600
        Accessible.name: text
        Accessible.description: help
        implicitWidth: widthFor(toolbar.showsDoorTitles)
        implicitHeight: 30
        contentItem: RowLayout {
            spacing: 6
            Glyph {
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: 16
                name: door.symbol
                font: Typography.body
                color: door.labelColor
            }
            Text {
                id: doorTitle
                visible: toolbar.showsDoorTitles
                text: door.text
                font: door.font
                color: door.labelColor
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    component DoorCapsule: Rectangle {
        default property alias doors: capsuleRow.data
        implicitWidth: capsuleRow.implicitWidth + 6
        implicitHeight: capsuleRow.implicitHeight + 6
        radius: 9
        color: TamblePalette.inset
        border.width: 1
        border.color: TamblePalette.hairline
        RowLayout {
            id: capsuleRow
            anchors.centerIn: parent
            spacing: 2
        }
    }

    RowLayout {
        anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
        spacing: 12

        // The brand while the queue shows.
        RowLayout {
            objectName: "main.toolbar.brand"
            visible: !toolbar.hasRoute
            spacing: 10
            Accessible.role: Accessible.StaticText
            Accessible.name: "Tamble"

            Rectangle {
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                radius: 10
                color: TamblePalette.brandTile
                Accessible.ignored: true
                BrandMark {
                    anchors.centerIn: parent
                    height: 18
                    width: height * 1.2
                    tint: "white"
                }
            }
            GridLayout {
                objectName: "main.toolbar.brand.words"
                flow: toolbar.rowForm === 1 ? GridLayout.LeftToRight : GridLayout.TopToBottom
                rows: toolbar.rowForm === 1 ? 1 : 2
                columnSpacing: 12
                rowSpacing: 0
                Accessible.ignored: true
                Text {
                    text: "Tamble"
                    font: Typography.brandTitle
                    color: TamblePalette.textPrimary
                }
                Rectangle {
                    visible: toolbar.rowForm === 1
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 14
                    color: TamblePalette.controlBorder
                }
                Text {
                    text: qsTrId("brand.tagline")
                    font: Typography.brandTagline
                    color: TamblePalette.textTertiary
                    maximumLineCount: 1
                }
            }
        }

        // Back and the title while a screen covers the queue (ToolbarBackRow.qml), made the first time
        // one does: a start over the queue neither makes nor loads them. Once made they stay.
        Loader {
            id: backRow
            visible: toolbar.hasRoute
            Layout.fillWidth: true
            readonly property bool wanted: toolbar.hasRoute
            function make() {
                if (wanted && !item)
                    setSource("qrc:/qt/qml/Tamble/MainWindow/ToolbarBackRow.qml", {toolbar: toolbar})
            }
            onWantedChanged: make()
            Component.onCompleted: make()
        }

        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        RowLayout {
            spacing: 8
            DoorCapsule {
                objectName: "main.toolbar.doors"
                Door {
                    id: historyDoor
                    objectName: "main.toolbar.history"
                    visible: !toolbar.hasRoute
                    text: qsTrId("main.toolbar.history")
                    symbol: "clock.arrow.circlepath"
                    onClicked: toolbar.router.showHistory()
                }
                Door {
                    id: presetsDoor
                    objectName: "main.toolbar.presets"
                    text: qsTrId("main.toolbar.presets")
                    symbol: "slider.horizontal.3"
                    onClicked: toolbar.presetsRequested()
                }
                Door {
                    id: settingsDoor
                    objectName: "main.toolbar.settings"
                    text: qsTrId("main.toolbar.settings")
                    symbol: "gearshape"
                    onClicked: toolbar.settingsRequested()
                }
            }
            DoorCapsule {
                Door {
                    id: quitDoor
                    objectName: "main.toolbar.quit"
                    pressEffect: PressEffect.Quits
                    text: qsTrId("main.toolbar.quit")
                    help: qsTrId("main.toolbar.quit.help")
                    symbol: "power"
                    onClicked: toolbar.quitRequested()
                }
            }
        }
    }

    TambleDivider {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        color: TamblePalette.hairline
    }
}
