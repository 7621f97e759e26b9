import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The left column of the presets window: the title with the transfer menu and the New button, the
// count of presets in the Finder menu, the last export or import result, and the stored presets,
// which can be dragged into a new order.
Rectangle {
    id: column

    // PresetListActions of this window.
    property QtObject actions: null

    objectName: "presets.list.root"
    implicitWidth: 480
    color: TamblePalette.surface
    Accessible.role: Accessible.Pane

    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.WindowShortcut
        onActivated: column.actions.newPreset()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 8

            SectionHeader {
                title: qsTrId("presets.title")
                subtitle: qsTrId("settings.presets.subtitle")
                accessory: Row {
                    spacing: 4
                    TambleSecondaryButton {
                        id: transferButton
                        objectName: "settings.presets.transfer"
                        text: ""
                        implicitWidth: 40
                        Accessible.name: qsTrId("settings.presets.transfer")
                        onClicked: transferMenu.open()
                        Glyph {
                            anchors.centerIn: parent
                            name: "square.and.arrow.up.on.square"
                            font: Typography.body
                            color: TamblePalette.textPrimary
                        }
                        TambleMenu {
                            id: transferMenu
                            objectName: "settings.presets.transfer.menu"
                            y: parent.height
                            MenuItem {
                                objectName: "settings.presets.export"
                                text: qsTrId("settings.presets.export")
                                onTriggered: {
                                    exportDialog.currentFolder = column.actions.transferFolder
                                    exportDialog.selectedFile = column.actions.transferFolder + "/Tamble-presets.json"
                                    exportDialog.open()
                                }
                            }
                            MenuItem {
                                objectName: "settings.presets.import"
                                text: qsTrId("settings.presets.import")
                                enabled: !column.actions.importing
                                onTriggered: {
                                    importDialog.currentFolder = column.actions.transferFolder
                                    importDialog.open()
                                }
                            }
                            MenuSeparator {}
                            MenuItem {
                                objectName: "settings.presets.restore_factory"
                                text: qsTrId("settings.presets.restore_factory")
                                enabled: column.actions.canRestoreFactory
                                onTriggered: column.actions.restoreFactoryPresets()
                            }
                        }
                    }
                    TamblePrimaryButton {
                        objectName: "settings.presets.new"
                        text: "+"
                        Accessible.name: qsTrId("settings.presets.new")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTrId("settings.presets.new")
                        ToolTip.delay: 600
                        onClicked: column.actions.newPreset()
                    }
                }
            }

            TambleChip {
                objectName: "settings.presets.menuCount"
                text: column.actions.menuCountText
                symbol: "folder"
                tone: column.actions.finderMenuFull ? TambleChip.Warning : TambleChip.Accent
            }

            Text {
                objectName: "settings.presets.failure"
                visible: column.actions.storeFailure !== ""
                text: column.actions.storeFailure
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Typography.detail
                color: TamblePalette.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            // A large file takes a moment; the window stays usable meanwhile.
            ColumnLayout {
                objectName: "settings.presets.importProgress"
                visible: column.actions.importing
                spacing: 4
                Layout.fillWidth: true
                Text {
                    text: qsTrId("settings.presets.importing")
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                }
                TambleProgressBar {
                    value: column.actions.importProgress
                    Layout.fillWidth: true
                }
            }

            Text {
                objectName: "settings.presets.notice"
                visible: column.actions.transferNotice !== ""
                text: column.actions.transferNotice
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Typography.detail
                color: TamblePalette.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Text {
            objectName: "settings.presets.empty"
            visible: list.count === 0
            text: qsTrId("settings.presets.empty")
            font: Typography.body
            color: TamblePalette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        Item {
            visible: list.count === 0
            Layout.fillHeight: true
        }

        ListView {
            id: list
            objectName: "settings.presets.list"
            visible: count > 0
            clip: true
            spacing: 2
            model: column.actions.presets
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            leftMargin: 8
            rightMargin: 8
            ScrollBar.vertical: TambleScrollBar {}
            activeFocusOnTab: true
            keyNavigationEnabled: false
            Accessible.role: Accessible.List
            Accessible.name: qsTrId("presets.title")

            // The arrow keys walk the presets as clicks would, the open one kept in view.
            Keys.onUpPressed: column.actions.selectNeighbour(-1)
            Keys.onDownPressed: column.actions.selectNeighbour(1)
            // Space or the Menu key opens the open preset's row menu: its default mark, its menu
            // switch, duplicate and delete.
            function openSelectedMenu() {
                const row = selectedIndex >= 0 ? itemAtIndex(selectedIndex) : null
                if (row)
                    row.openMenu()
            }
            Keys.onSpacePressed: openSelectedMenu()
            Keys.onMenuPressed: openSelectedMenu()
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    openSelectedMenu()
                    event.accepted = true
                }
            }
            readonly property int selectedIndex: column.actions.selectedIndex
            // The list gives the keyboard to its current row: the open preset's, which shows the ring
            // and which a screen reader reads as focused.
            onSelectedIndexChanged: {
                currentIndex = selectedIndex
                if (selectedIndex >= 0)
                    positionViewAtIndex(selectedIndex, ListView.Contain)
            }
            Component.onCompleted: currentIndex = selectedIndex
            FocusRing {
                target: list
                itselfOnly: true
                outset: -1
                radius: 10
            }

            // Not a preset: the labels above the default marks and the switches.
            header: RowLayout {
                width: list.width - list.leftMargin - list.rightMargin
                height: 24
                spacing: 12
                Accessible.ignored: true
                Item { Layout.fillWidth: true }
                // In a row of their own, not in the layout: Qt Quick Layouts 6.4 can go on reading a
                // repeated item it has already lost when the labels are made anew (a change of language).
                Row {
                    spacing: 12
                    Repeater {
                        model: [qsTrId("settings.presets.column_default"), qsTrId("settings.presets.column_finder")]
                        delegate: Text {
                            required property string modelData
                            width: 64
                            text: modelData
                            horizontalAlignment: Text.AlignHCenter
                            font.family: Typography.eyebrow.family
                            font.pointSize: Typography.eyebrow.pointSize
                            font.weight: Typography.eyebrow.weight
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.6
                            color: TamblePalette.textTertiary
                        }
                    }
                }
                Item { Layout.preferredWidth: 28 }
            }

            delegate: PresetRow {
                id: presetRow
                required property int index
                readonly property int revision: column.actions.revision

                width: list.width - list.leftMargin - list.rightMargin
                summary: revision, column.actions.summary(preset)
                isSelected: revision, column.actions.isSelected(preset)
                isDefault: revision, column.actions.isDefault(preset)
                canBeDefault: revision, column.actions.canBeDefault(preset)
                hasUnsavedChanges: revision, column.actions.hasUnsavedChanges(preset)
                limitReached: revision, column.actions.limitReached(preset)
                limitText: column.actions.menuFullText
                defaultHelp: revision, column.actions.defaultHelp(preset)
                z: rowDrag.active ? 1 : 0
                transform: Translate { y: rowDrag.active ? rowDrag.translation.y : 0 }

                onSelectRequested: column.actions.select(preset)
                onMakeDefaultRequested: column.actions.makeDefault(preset)
                onToggleMenuRequested: column.actions.toggleFinderMenu(preset)
                onDuplicateRequested: column.actions.duplicate(preset)
                onDeleteRequested: column.actions.requestDelete(preset)

                // Dragging a row moves the preset to where the pointer lets it go.
                DragHandler {
                    id: rowDrag
                    target: null
                    xAxis.enabled: false
                    // Before the list's own scrolling.
                    grabPermissions: PointerHandler.CanTakeOverFromAnything
                    onActiveChanged: {
                        if (active)
                            return
                        // In the list's content, where the row stands untranslated.
                        const to = list.indexAt(presetRow.x + 10, presetRow.y + presetRow.height / 2 + translation.y)
                        if (to >= 0 && to !== presetRow.index)
                            column.actions.move(presetRow.index, to)
                    }
                }
            }
        }
    }

    FileChooser {
        id: exportDialog
        objectName: "settings.presets.exportDialog"
        mode: FileChooser.SaveFile
        title: qsTrId("settings.presets.export.message")
        acceptLabel: qsTrId("settings.presets.export.prompt")
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAccepted: column.actions.exportTo(selectedFile)
    }

    FileChooser {
        id: importDialog
        objectName: "settings.presets.importDialog"
        mode: FileChooser.OpenFile
        title: qsTrId("settings.presets.import.message")
        acceptLabel: qsTrId("settings.presets.import.prompt")
        nameFilters: ["JSON (*.json)"]
        onAccepted: column.actions.importFrom(selectedFile)
    }

    // Deleting is the destructive answer, in the danger tone; the focus starts on Cancel.
    TambleAlert {
        id: deleteConfirmation
        objectName: "settings.presets.deleteConfirmation"
        parent: column.Window.window ? column.Window.window.contentItem : column
        anchors.centerIn: parent
        visible: column.actions.hasPendingDelete
        title: column.actions.pendingDeleteTitle
        message: column.actions.pendingDeleteMessage
        focusButton: cancelDelete
        onClosed: column.actions.dismissDelete()

        actions: [
            TambleSecondaryButton {
                id: cancelDelete
                objectName: "settings.presets.delete.cancel"
                text: qsTrId("settings.presets.delete.cancel")
                onClicked: column.actions.dismissDelete()
            },
            TamblePrimaryButton {
                objectName: "settings.presets.delete.confirm"
                pressEffect: PressEffect.Removes
                text: qsTrId("settings.presets.delete")
                onClicked: column.actions.confirmDelete()
            }
        ]
    }
}
