import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The editor of one preset: its identity (symbol, name, kind, source filter, Finder-menu choice)
// in a fixed header, the recipe editor in a scrolling middle, and Done, or Cancel and Save, in
// the footer. It edits the draft it is given (a DraftBinding) and never writes to the store.
Rectangle {
    id: view

    property QtObject draft: null
    property bool isNew: false
    property bool isDirty: false
    property bool showsSymbols: false
    // Why the last save did not store the draft; empty when it did.
    property string saveFailure: ""
    // False while an alert of the window takes the keys.
    property bool acceptsKeys: true

    signal saveRequested()
    signal revertRequested()
    signal discardNewRequested()
    signal doneRequested()

    readonly property var values: draft ? draft.values : ({})
    readonly property bool showsDone: !isNew && !isDirty
    readonly property bool finderSwitchDisabled: values.showsInFinderMenu !== true && draft !== null && draft.isFinderMenuFull
    // The ten symbols a preset can carry.
    readonly property var symbolChoices: ["wand.and.stars", "globe", "photo", "camera", "square.on.square",
                                          "rectangle.on.rectangle", "paperplane", "envelope", "doc", "arrow.down.circle"]

    function cancel() {
        if (isNew)
            discardNewRequested()
        else
            revertRequested()
    }

    objectName: "preset.editor"
    color: "transparent"
    Accessible.role: Accessible.Grouping
    Accessible.name: view.values.name ? view.values.name : qsTrId("preset.editor.new_name")

    // A new preset's name is selected, so that typing replaces it.
    Component.onCompleted: if (isNew) {
        nameInput.forceActiveFocus()
        nameInput.selectAll()
    }

    // Return is the footer's main action, Escape its Cancel while there is one.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: view.acceptsKeys && (view.showsDone || (view.draft !== null && !view.draft.nameIsBlank))
        onActivated: view.showsDone ? view.doneRequested() : view.saveRequested()
    }
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: view.acceptsKeys && !view.showsDone
        onActivated: view.cancel()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header -----------------------------------------------------------------------------
        Rectangle {
            color: TamblePalette.surface
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24 + 16

            ColumnLayout {
                id: header
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16

                RowLayout {
                    spacing: 16
                    Layout.fillWidth: true

                    AbstractButton {
                        id: symbolTile
                        objectName: "preset.editor.symbol"
                        hoverEnabled: true
                        implicitWidth: 56
                        implicitHeight: 56
                        Layout.alignment: Qt.AlignTop
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTrId("preset.editor.symbol")
                        Accessible.description: view.draft ? view.draft.currentSymbolTitle : ""
                        ToolTip.visible: hovered
                        ToolTip.text: qsTrId("preset.editor.symbol")
                        ToolTip.delay: 600
                        onClicked: view.showsSymbols = !view.showsSymbols
                        FocusRing { target: symbolTile; radius: 16 }

                        background: Rectangle {
                            radius: 14
                            color: TamblePalette.accentFill
                        }
                        contentItem: Item {
                            Glyph {
                                anchors.centerIn: parent
                                name: view.values.symbolName || ""
                                font: Typography.largeGlyph
                                color: TamblePalette.onAccent
                            }
                        }
                        Rectangle {
                            x: parent.width - width + 6
                            y: parent.height - height + 6
                            width: 20
                            height: 20
                            radius: 10
                            color: TamblePalette.surface
                            border.width: 1
                            border.color: TamblePalette.controlBorder
                            Glyph {
                                anchors.centerIn: parent
                                name: "chevron.down"
                                font: Typography.eyebrow
                                color: TamblePalette.textSecondary
                            }
                        }
                        HoverPointingHandCursor {}

                        Popup {
                            id: symbolPopover
                            objectName: "preset.editor.symbol.popover"
                            y: parent.height + 8
                            padding: 12
                            visible: view.showsSymbols
                            onClosed: view.showsSymbols = false
                            // The keyboard going on past the symbol closes its choices: they would
                            // stand over the control it goes to.
                            Connections {
                                target: symbolPopover.visible ? symbolTile.Window.window : null
                                function onActiveFocusItemChanged() {
                                    let at = symbolTile.Window.activeFocusItem
                                    while (at && at !== symbolTile && at !== symbolPopover.contentItem)
                                        at = at.parent
                                    if (!at)
                                        view.showsSymbols = false
                                }
                            }
                            background: Rectangle {
                                radius: 10
                                color: TamblePalette.surface
                                border.width: 1
                                border.color: TamblePalette.controlBorder
                            }
                            contentItem: ColumnLayout {
                                spacing: 8
                                Text {
                                    text: qsTrId("preset.editor.symbol")
                                    font.family: Typography.eyebrow.family
                                    font.pointSize: Typography.eyebrow.pointSize
                                    font.weight: Typography.eyebrow.weight
                                    font.capitalization: Font.AllUppercase
                                    font.letterSpacing: 0.6
                                    color: TamblePalette.textTertiary
                                }
                                Grid {
                                    columns: 5
                                    spacing: 4
                                    Repeater {
                                        model: view.symbolChoices
                                        delegate: AbstractButton {
                                            id: cell
                                            required property string modelData
                                            readonly property bool selected: modelData === view.values.symbolName
                                            objectName: "preset.editor.symbol." + modelData
                                            hoverEnabled: true
                                            implicitWidth: 38
                                            implicitHeight: 38
                                            Accessible.role: Accessible.Button
                                            Accessible.name: cellTitle.text
                                            Accessible.selected: selected
                                            ToolTip.visible: hovered
                                            ToolTip.text: cellTitle.text
                                            ToolTip.delay: 600
                                            FocusRing { target: cell; outset: 1 }
                                            onClicked: {
                                                if (view.draft)
                                                    view.draft.set("symbolName", modelData)
                                                view.showsSymbols = false
                                            }
                                            background: Rectangle {
                                                radius: 10
                                                color: cell.selected ? TamblePalette.accentSoft : "transparent"
                                                border.width: cell.selected ? 1 : 0
                                                border.color: TamblePalette.accent
                                            }
                                            contentItem: Item {
                                                Glyph {
                                                    anchors.centerIn: parent
                                                    name: cell.modelData
                                                    font: Typography.bodyMedium
                                                    color: cell.selected ? TamblePalette.accentText : TamblePalette.textSecondary
                                                }
                                            }
                                            Text { id: cellTitle; visible: false; text: view.draft ? view.draft.symbolTitle(cell.modelData) : cell.modelData }
                                            HoverPointingHandCursor {}
                                        }
                                    }
                                }
                                Text {
                                    objectName: "preset.editor.symbol.title"
                                    text: view.draft ? view.draft.currentSymbolTitle : ""
                                    font: Typography.detail
                                    color: TamblePalette.textSecondary
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        // Its texts wrap: it can be as narrow as the window leaves it.
                        Layout.minimumWidth: 0
                        Layout.preferredWidth: 0

                        RowLayout {
                            spacing: 8
                            Layout.fillWidth: true

                            Item {
                                implicitHeight: 40
                                Layout.fillWidth: true
                                FieldChrome {
                                    anchors.fill: parent
                                    isFocused: nameInput.activeFocus
                                }
                                TapHandler { onTapped: nameInput.forceActiveFocus() }
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 8
                                    TextField {
                                        id: nameInput
                                        objectName: "preset.editor.name"
                                        text: view.values.name || ""
                                        placeholderText: qsTrId("preset.editor.name_placeholder")
                                        maximumLength: view.draft ? view.draft.nameLimit : 32767
                                        placeholderTextColor: TamblePalette.textTertiary
                                        font: Typography.title
                                        color: TamblePalette.textPrimary
                                        background: null
                                        padding: 0
                                        Layout.fillWidth: true
                                        Accessible.name: qsTrId("preset.editor.name")
                                        onTextEdited: if (view.draft) view.draft.set("name", text)
                                        // Escape takes back what was typed since the field took the focus,
                                        // visibly and with the name selected; a second Escape is the
                                        // window's Cancel.
                                        property string nameOnFocus: ""
                                        onActiveFocusChanged: if (activeFocus) nameOnFocus = text
                                        // A save, or Cancel, starts over from the name as it then is:
                                        // Escape never takes back a name that was saved.
                                        Connections {
                                            target: view
                                            function onIsDirtyChanged() {
                                                if (!view.isDirty && view.draft)
                                                    nameInput.nameOnFocus = view.draft.values.name || ""
                                            }
                                        }
                                        readonly property bool renamed: activeFocus && text !== nameOnFocus
                                        Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Escape && renamed
                                        Keys.onEscapePressed: (event) => {
                                            if (!renamed) {
                                                event.accepted = false
                                                return
                                            }
                                            if (view.draft)
                                                view.draft.set("name", nameOnFocus)
                                            text = Qt.binding(() => view.values.name || "")
                                            selectAll()
                                        }
                                    }
                                    Glyph {
                                        name: "pencil"
                                        font: Typography.body
                                        color: TamblePalette.textTertiary
                                        Accessible.ignored: true
                                    }
                                }
                            }
                            TambleChip {
                                objectName: "preset.editor.unsaved"
                                visible: view.isDirty && !view.isNew
                                text: qsTrId("preset.editor.unsaved")
                                symbol: "circle.fill"
                                tone: TambleChip.Accent
                            }
                        }

                        Row {
                            objectName: "preset.editor.nameRequired"
                            visible: view.draft !== null && view.draft.nameIsBlank
                            spacing: 4
                            Glyph {
                                name: "exclamationmark.triangle"
                                font: Typography.detail
                                color: TamblePalette.warning
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: qsTrId("preset.editor.name_required")
                                font.family: Typography.detail.family
                                font.pointSize: Typography.detail.pointSize
                                font.weight: Font.Medium
                                color: TamblePalette.warning
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }

                        ColumnLayout {
                            visible: view.isNew
                            spacing: 4
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            Layout.fillWidth: true
                            Text {
                                text: qsTrId("preset.editor.kind")
                                font.family: Typography.detail.family
                                font.pointSize: Typography.detail.pointSize
                                font.weight: Font.DemiBold
                                color: TamblePalette.textSecondary
                            }
                            // In a row of their own, not in a layout: Qt Quick Layouts 6.4 can go on reading
                            // a repeated item it has already lost when the kinds are made anew.
                            Row {
                                id: kindRow
                                spacing: 8
                                Layout.fillWidth: true
                                // Its buttons follow its width: it asks none of its own.
                                Layout.preferredWidth: 0
                                Repeater {
                                    id: kindButtons
                                    model: view.draft ? view.draft.kindOptions : []
                                    delegate: AbstractButton {
                                        id: kindButton
                                        required property var modelData
                                        readonly property bool selected: modelData.value === view.values.kind
                                        objectName: "preset.editor.kind." + modelData.value
                                        hoverEnabled: true
                                        // Equal shares of the row.
                                        width: (kindRow.width - kindRow.spacing * (kindButtons.count - 1)) / Math.max(1, kindButtons.count)
                                        implicitHeight: 40
                                        Accessible.role: Accessible.Button
                                        Accessible.name: modelData.title
                                        Accessible.selected: selected
                                        onClicked: if (view.draft) view.draft.set("kind", modelData.value)
                                        FocusRing { target: kindButton }
                                        background: Rectangle {
                                            radius: 10
                                            color: kindButton.selected ? TamblePalette.accentSoft : TamblePalette.fieldBackground
                                            border.width: 1
                                            border.color: kindButton.selected ? TamblePalette.accent : TamblePalette.controlBorder
                                        }
                                        contentItem: Item {
                                            Row {
                                                anchors.centerIn: parent
                                                spacing: 6
                                                Glyph {
                                                    name: kindButton.modelData.kindSymbol
                                                    font: Typography.body
                                                    color: kindButton.selected ? TamblePalette.accentText : TamblePalette.textSecondary
                                                    anchors.verticalCenter: parent.verticalCenter
                                                }
                                                Text {
                                                    text: kindButton.modelData.title
                                                    font: Typography.bodyStrong
                                                    color: kindButton.selected ? TamblePalette.accentText : TamblePalette.textSecondary
                                                    anchors.verticalCenter: parent.verticalCenter
                                                }
                                            }
                                        }
                                        HoverPointingHandCursor {}
                                    }
                                }
                            }
                        }

                        Text {
                            objectName: "preset.editor.summary"
                            text: view.draft ? view.draft.summary : ""
                            font: Typography.body
                            color: TamblePalette.textSecondary
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                // The kind and source choices, then the file-manager switch: side by side where
                // the width allows, else the switch on a line of its own.
                GridLayout {
                    id: choicesRow
                    // Measured against the header's own width: the grid's width follows its columns.
                    columns: kindChoices.implicitWidth + columnSpacing + finderChoice.implicitWidth <= header.width ? 2 : 1
                    columnSpacing: 12
                    rowSpacing: 8
                    Layout.fillWidth: true

                    RowLayout {
                        id: kindChoices
                        spacing: 8

                        Text {
                            visible: !view.isNew
                            text: qsTrId("preset.editor.kind")
                            font: Typography.detail
                            color: TamblePalette.textTertiary
                        }
                        DraftDropdown {
                            visible: !view.isNew
                            accessibilityID: "preset.editor.kind"
                            label: qsTrId("preset.editor.kind")
                            binding: view.draft
                            field: "kind"
                            options: view.draft ? view.draft.kindOptions : []
                            fixedWidth: 160
                        }
                        Text {
                            visible: view.values.kind === "image"
                            text: qsTrId("preset.editor.source_filter")
                            font: Typography.detail
                            color: TamblePalette.textTertiary
                            Layout.leftMargin: view.isNew ? 0 : 8
                        }
                        DraftDropdown {
                            visible: view.values.kind === "image"
                            accessibilityID: "preset.editor.sourceFilter"
                            label: qsTrId("preset.editor.source_filter")
                            binding: view.draft
                            field: "sourceFilter"
                            options: view.draft ? view.draft.sourceFilterOptions : []
                            fixedWidth: 160
                        }
                    }
                    RowLayout {
                        id: finderChoice
                        spacing: 8
                        Layout.fillWidth: true

                        Item { Layout.fillWidth: true }
                        ColumnLayout {
                            spacing: 2
                            Text {
                                text: qsTrId("preset.editor.finder_menu")
                                font: Typography.body
                                color: TamblePalette.textPrimary
                                Layout.alignment: Qt.AlignRight
                            }
                            Text {
                                objectName: "preset.editor.finderMenuFull"
                                visible: view.finderSwitchDisabled
                                text: view.draft ? view.draft.menuFullText : ""
                                font: Typography.detail
                                color: TamblePalette.warning
                                Layout.alignment: Qt.AlignRight
                            }
                        }
                        DraftSwitch {
                            accessibilityID: "preset.editor.finderMenu"
                            Accessible.name: qsTrId("preset.editor.finder_menu")
                            binding: view.draft
                            field: "showsInFinderMenu"
                            enabled: !view.finderSwitchDisabled
                        }
                    }
                }
            }

            TambleDivider {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }

        // Middle: the recipe editor -------------------------------------------------------------
        ScrollView {
            id: scroller
            clip: true
            contentWidth: availableWidth
            Keys.onPressed: (event) => follower.scrollByKey(event)
            ScrollBar.vertical: TambleScrollBar {
                parent: scroller
                x: scroller.mirrored ? 0 : scroller.width - width
                y: scroller.topPadding
                height: scroller.availableHeight
            }
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                property int editorSectionStyle: EditorSectionStyle.Row
                width: scroller.availableWidth
                implicitHeight: recipe.implicitHeight + 32

                RecipeEditor {
                    id: recipe
                    identifier: "preset.editor"
                    draft: view.draft
                    startsAdvancedOpen: true
                    isWide: true
                    keepsOriginals: false
                    x: 24
                    y: 16
                    width: parent.width - 48
                }
            }
        }

        // Not in the scroll view itself, whose one child gives its content size.
        FocusFollower {
            id: follower
            flickable: scroller.contentItem
        }

        TambleDivider {}

        // Footer ---------------------------------------------------------------------------------
        Rectangle {
            color: TamblePalette.surface
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 24

            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 8

                Row {
                    objectName: "preset.editor.saveFailed"
                    visible: view.saveFailure !== ""
                    spacing: 4
                    Layout.fillWidth: true
                    Glyph {
                        name: "exclamationmark.triangle"
                        font: Typography.detail
                        color: TamblePalette.warning
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: view.saveFailure
                        // Read out as well as shown: a save that did not happen is told to everyone.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font: Typography.detail
                        color: TamblePalette.warning
                        wrapMode: Text.Wrap
                        width: Math.min(implicitWidth, footer.width - 260)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Item { Layout.fillWidth: true; visible: view.saveFailure === "" }
                TamblePrimaryButton {
                    objectName: "preset.editor.done"
                    visible: view.showsDone
                    text: qsTrId("preset.editor.done")
                    onClicked: view.doneRequested()
                }
                TambleSecondaryButton {
                    objectName: "preset.editor.cancel"
                    visible: !view.showsDone
                    text: qsTrId("preset.editor.cancel")
                    onClicked: view.cancel()
                }
                TamblePrimaryButton {
                    objectName: "preset.editor.save"
                    visible: !view.showsDone
                    enabled: view.draft !== null && !view.draft.nameIsBlank
                    text: qsTrId("preset.editor.save")
                    onClicked: view.saveRequested()
                }
            }
        }
    }
}
