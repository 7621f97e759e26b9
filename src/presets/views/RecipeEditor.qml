import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The form that edits a draft of a recipe (a DraftBinding): only the settings that apply to the
// draft's kind and output, in fixed sections, every change written straight into the draft. As
// rows (the presets window) the sections stand in two boxed groups; as cards or sections (the
// drawer) they stack, in pairs where the editor is wide.
Item {
    id: editor

    property QtObject draft: null
    property bool startsAdvancedOpen: false
    property bool isWide: false
    // The recipe is one of several targets of the same files: only the conflict footnote differs.
    property bool keepsOriginals: false
    property string identifier: ""
    property bool showsAdvanced: false
    // The look of the sections: the host's choice, taken from the nearest item above that declares
    // it, else cards. The sections inside read it from here.
    property int editorSectionStyle: {
        editor.parent
        for (let item = editor.parent; item; item = item.parent) {
            if (item.editorSectionStyle !== undefined)
                return item.editorSectionStyle
        }
        return EditorSectionStyle.Card
    }

    readonly property bool isRow: editorSectionStyle === EditorSectionStyle.Row
    readonly property var values: draft ? draft.values : ({})
    readonly property var tileNames: draft ? draft.tiles : []
    readonly property int tileColumns: isRow ? 1 : 2
    readonly property var tileRowStarts: {
        const starts = []
        for (let i = 0; i < tileNames.length; i += tileColumns)
            starts.push(i)
        return starts
    }

    // The header's press opens and closes the group with a height animation; the editor's first
    // state, and every change while reduced motion is asked for, shows at once.
    property bool animatesAdvanced: false
    function toggleAdvanced() {
        animatesAdvanced = !Motion.reduceMotion
        showsAdvanced = !showsAdvanced
    }
    function bitrateLabel(kbps) {
        return isWide && !isRow ? kbps + " kbps" : kbps + "k"
    }
    function tileComponent(name) {
        return { codec: codecTile, frameRate: frameRateTile, merge: mergeTile, srgb: srgbTile,
                 zip: zipTile, preserveDates: preserveDatesTile }[name] || null
    }

    objectName: identifier
    implicitWidth: isRow ? rowLayout.implicitWidth : cardLayout.implicitWidth
    implicitHeight: isRow ? rowLayout.implicitHeight : cardLayout.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTrId("inspector.output.edit")

    Component.onCompleted: showsAdvanced = startsAdvancedOpen

    // Sections ----------------------------------------------------------------------------------

    Component {
        id: formatSection
        EditorCard {
            title: QT_TRID_NOOP("editor.section.format")
            symbol: "arrow.triangle.2.circlepath"
            DraftDropdown {
                accessibilityID: editor.identifier + ".format"
                label: qsTrId("editor.section.format")
                binding: editor.draft
                field: "outputIdentifier"
                options: editor.draft ? editor.draft.formatOptions : []
            }
        }
    }

    Component {
        id: pdfProfileBlock
        LabelledControl {
            footnote: editor.draft ? editor.draft.pdfProfileHint : ""
            DraftDropdown {
                accessibilityID: editor.identifier + ".pdfProfile"
                label: qsTrId("editor.section.quality")
                binding: editor.draft
                field: "pdfProfileKey"
                options: editor.draft ? editor.draft.pdfProfileOptions : []
            }
        }
    }

    Component {
        id: audioBitrateBlock
        DraftSegments {
            binding: editor.draft
            field: "audioBitrateKbps"
            accessibleName: qsTrId("editor.section.quality")
            options: [128, 192, 256]
            fillsWidth: true
            label: editor.bitrateLabel
            accessibilityID: (kbps) => editor.identifier + ".audioQuality." + kbps
        }
    }

    Component {
        id: sliderBlock
        ColumnLayout {
            spacing: 2
            TambleSlider {
                id: slider
                from: 1
                to: 100
                accessibilityID: editor.identifier + ".quality"
                accessibleName: qsTrId("editor.section.quality")
                value: editor.values.quality !== undefined ? editor.values.quality : 0
                Layout.fillWidth: true
                onValueChanged: {
                    if (editor.draft && value !== editor.values.quality) {
                        editor.draft.set("quality", value)
                        value = Qt.binding(() => editor.values.quality !== undefined ? editor.values.quality : 0)
                    }
                }
            }
            // The level's name stands between the ends' words, so that it does not read as part of either.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: editor.identifier + ".qualitySmaller"
                    text: qsTrId("editor.quality.smaller"); font: Typography.detail; color: TamblePalette.textTertiary
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    objectName: editor.identifier + ".qualityLabel"
                    text: editor.draft ? editor.draft.qualityLabel : ""
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Text {
                    text: qsTrId("editor.quality.better"); font: Typography.detail; color: TamblePalette.textTertiary
                    Layout.alignment: Qt.AlignTop
                }
            }
        }
    }

    Component {
        id: qualityModesBlock
        ColumnLayout {
            spacing: 8
            DraftSegments {
                binding: editor.draft
                field: "usesTargetSize"
                accessibleName: qsTrId("editor.section.quality")
                options: [false, true]
                fillsWidth: true
                label: (sized) => sized ? qsTrId("editor.quality.by_size") : qsTrId("editor.quality.by_quality")
                accessibilityID: (sized) => editor.identifier + ".qualityMode." + (sized ? "size" : "quality")
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: editor.values.usesTargetSize ? fitUnderBlock
                                 : editor.values.kind === "video" ? tierBlock : sliderBlock
            }
        }
    }

    Component {
        id: fitUnderBlock
        LabelledControl {
            label: qsTrId("editor.quality.fit_under")
            footnote: qsTrId("editor.quality.fit_under.hint")
            DraftDropdown {
                accessibilityID: editor.identifier + ".target"
                label: qsTrId("editor.quality.fit_under")
                binding: editor.draft
                field: "targetBytes"
                options: editor.draft ? editor.draft.targetSizeOptions : []
            }
        }
    }

    Component {
        id: tierBlock
        DraftDropdown {
            accessibilityID: editor.identifier + ".videoTier"
            label: qsTrId("editor.section.quality")
            binding: editor.draft
            field: "videoTier"
            options: editor.draft ? editor.draft.videoTierOptions : []
        }
    }

    Component {
        id: qualitySection
        EditorCard {
            title: QT_TRID_NOOP("editor.section.quality")
            symbol: "dial.medium"
            Loader {
                Layout.fillWidth: true
                sourceComponent: {
                    switch (editor.draft ? editor.draft.qualityContent : "") {
                    case "pdfProfile": return pdfProfileBlock
                    case "audioBitrate": return audioBitrateBlock
                    case "slider": return sliderBlock
                    case "modes": return qualityModesBlock
                    }
                    return null
                }
            }
        }
    }

    Component {
        id: dimensionsSection
        EditorCard {
            title: QT_TRID_NOOP("editor.section.dimensions")
            symbol: "crop.ratio"
            Pair {
                isWide: editor.isWide
                DraftDropdown {
                    accessibilityID: editor.identifier + ".resizeMode"
                    label: qsTrId("editor.section.dimensions")
                    binding: editor.draft
                    field: "resizeMode"
                    options: editor.draft ? editor.draft.resizeOptions : []
                    Layout.alignment: Qt.AlignBottom
                }
                RowLayout {
                    visible: ["longEdge", "fit", "percent"].includes(editor.values.resizeMode)
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    DraftTextField {
                        accessibilityID: editor.identifier + ".resizeWidth"
                        label: editor.draft ? editor.draft.resizeWidthLabel : ""
                        binding: editor.draft
                        field: "resizeWidth"
                        integer: true
                    }
                    DraftTextField {
                        visible: editor.values.resizeMode === "fit"
                        accessibilityID: editor.identifier + ".resizeHeight"
                        label: qsTrId("preset.editor.height")
                        binding: editor.draft
                        field: "resizeHeight"
                        integer: true
                    }
                }
            }
        }
    }

    Component {
        id: privacySection
        EditorCard {
            title: QT_TRID_NOOP("editor.section.privacy")
            symbol: "hand.raised"
            Text {
                visible: editor.values.outputIdentifier === "org.webmproject.webp"
                objectName: visible ? editor.identifier + ".metadata" : ""
                text: qsTrId("preset.editor.webp_no_metadata")
                font: Typography.detail
                color: TamblePalette.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            DraftDropdown {
                visible: editor.values.outputIdentifier !== "org.webmproject.webp"
                accessibilityID: visible ? editor.identifier + ".metadata" : ""
                label: qsTrId("editor.section.privacy")
                binding: editor.draft
                field: "metadata"
                options: editor.draft ? editor.draft.metadataOptions : []
            }
        }
    }

    Component {
        id: soundSection
        EditorCard {
            title: QT_TRID_NOOP("editor.section.sound")
            symbol: "waveform"
            Pair {
                isWide: editor.isWide
                DraftDropdown {
                    accessibilityID: editor.identifier + ".sound"
                    label: qsTrId("editor.section.sound")
                    binding: editor.draft
                    field: "videoAudio"
                    options: editor.draft ? editor.draft.audioTrackOptions : []
                    Layout.alignment: Qt.AlignVCenter
                }
                DraftSegments {
                    visible: editor.values.videoAudio === "reencode"
                    binding: editor.draft
                    field: "videoAudioBitrateKbps"
                    accessibleName: qsTrId("editor.section.sound")
                    options: [128, 192, 256]
                    fillsWidth: true
                    label: editor.bitrateLabel
                    accessibilityID: (kbps) => editor.identifier + ".soundQuality." + kbps
                    Layout.alignment: Qt.AlignVCenter
                }
            }
        }
    }

    // Advanced group ----------------------------------------------------------------------------

    Component {
        id: codecTile
        EditorCard {
            title: QT_TRID_NOOP("editor.advanced.codec")
            symbol: "film"
            DraftDropdown {
                accessibilityID: editor.identifier + ".codec"
                label: qsTrId("editor.advanced.codec")
                binding: editor.draft
                field: "videoCodec"
                options: editor.draft ? editor.draft.codecOptions : []
            }
        }
    }

    Component {
        id: frameRateTile
        EditorCard {
            title: QT_TRID_NOOP("preset.editor.frame_rate")
            symbol: "speedometer"
            LabelledControl {
                footnote: qsTrId("preset.editor.frame_rate.detail")
                DraftDropdown {
                    accessibilityID: editor.identifier + ".frameRate"
                    label: qsTrId("preset.editor.frame_rate")
                    binding: editor.draft
                    field: "frameRateCap"
                    options: editor.draft ? editor.draft.frameRateOptions : []
                }
            }
        }
    }

    Component {
        id: mergeTile
        EditorCard {
            title: QT_TRID_NOOP("preset.editor.merge")
            symbol: "doc.on.doc"
            DraftDropdown {
                accessibilityID: editor.identifier + ".merge"
                label: qsTrId("preset.editor.merge")
                binding: editor.draft
                field: "merge"
                options: editor.draft ? editor.draft.mergeOptions : []
            }
        }
    }

    Component {
        id: srgbTile
        ToggleTile {
            binding: editor.draft
            field: "convertToSRGB"
            titleKey: QT_TRID_NOOP("preset.editor.srgb")
            detailKey: QT_TRID_NOOP("preset.editor.srgb.detail")
            tileSymbol: "paintpalette"
            accessibilityID: editor.identifier + ".srgb"
        }
    }

    Component {
        id: zipTile
        ToggleTile {
            binding: editor.draft
            field: "zipOutputs"
            titleKey: QT_TRID_NOOP("preset.editor.zip")
            detailKey: QT_TRID_NOOP("preset.editor.zip.detail")
            tileSymbol: "doc.zipper"
            accessibilityID: editor.identifier + ".zip"
        }
    }

    Component {
        id: preserveDatesTile
        ToggleTile {
            binding: editor.draft
            field: "preserveFileDates"
            titleKey: QT_TRID_NOOP("preset.editor.preserve_dates")
            detailKey: QT_TRID_NOOP("preset.editor.preserve_dates.detail")
            tileSymbol: "calendar"
            accessibilityID: editor.identifier + ".preserveDates"
        }
    }

    Component {
        id: destinationCard
        EditorCard {
            title: QT_TRID_NOOP("preset.editor.destination")
            symbol: "folder"
            Pair {
                isWide: editor.isWide
                DraftDropdown {
                    accessibilityID: editor.identifier + ".destination"
                    label: qsTrId("preset.editor.destination")
                    binding: editor.draft
                    field: "destinationMode"
                    options: editor.draft ? editor.draft.destinationOptions : []
                    Layout.alignment: editor.values.destinationMode === "mirror" ? Qt.AlignBottom : Qt.AlignVCenter
                }
                DraftTextField {
                    visible: editor.values.destinationMode === "mirror"
                    accessibilityID: editor.identifier + ".subfolder"
                    label: qsTrId("preset.editor.subfolder")
                    binding: editor.draft
                    field: "mirrorName"
                    Layout.alignment: Qt.AlignBottom
                }
                RowLayout {
                    visible: editor.values.destinationMode === "fixed"
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Text {
                        objectName: editor.identifier + ".folderName"
                        text: editor.draft ? editor.draft.fixedFolderName : ""
                        font: Typography.detail
                        color: TamblePalette.textSecondary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    TambleSecondaryButton {
                        objectName: editor.identifier + ".chooseFolder"
                        text: qsTrId("preset.editor.choose_folder")
                        onClicked: folderDialog.open()
                    }
                }
            }
            LabelledControl {
                label: qsTrId("preset.editor.conflict")
                footnote: editor.draft && editor.values.conflict ? editor.draft.conflictHint(editor.keepsOriginals) : ""
                DraftDropdown {
                    accessibilityID: editor.identifier + ".conflict"
                    label: qsTrId("preset.editor.conflict")
                    binding: editor.draft
                    field: "conflict"
                    options: editor.draft ? editor.draft.conflictOptions : []
                }
            }
        }
    }

    Component {
        id: namingCard
        EditorCard {
            title: QT_TRID_NOOP("preset.editor.naming")
            symbol: "character.cursor.ibeam"
            NameTemplateField {
                id: naming
                accessibilityID: editor.identifier + ".template"
                preview: editor.draft ? editor.draft.namingPreview : ""
                template: editor.values.nameTemplate || ""
                // One adaptive column of at least 72 points for the token buttons.
                columns: Math.max(1, Math.floor((width + 4) / 76))
                Layout.fillWidth: true
                onTemplateChanged: {
                    if (editor.draft && template !== editor.values.nameTemplate) {
                        editor.draft.set("nameTemplate", template)
                        template = Qt.binding(() => editor.values.nameTemplate || "")
                    }
                }
            }
        }
    }

    FileChooser {
        id: folderDialog
        objectName: editor.identifier + ".folderChooser"
        mode: FileChooser.OpenFolder
        // Named for what it does, as the window a screen reader meets: the folder button's own
        // words, without the ellipsis that promises this window.
        title: qsTrId("main.drop.choose_folder").replace(/\s*…$/, "")
        onAccepted: if (editor.draft) editor.draft.chooseFolder(selectedFolder)
    }

    // The advanced header: a row with a summary of the closed group, or a card-like heading.
    Component {
        id: advancedHeader
        AbstractButton {
            id: header
            objectName: editor.identifier + ".advanced"
            hoverEnabled: true
            implicitWidth: headerRow.implicitWidth + leftPadding + rightPadding
            implicitHeight: Math.max(editor.isRow ? 32 : 0, headerRow.implicitHeight) + topPadding + bottomPadding
            leftPadding: editor.isRow || editor.editorSectionStyle === EditorSectionStyle.Card ? (editor.isRow ? 16 : 12) : 0
            rightPadding: leftPadding
            // As a section, the heading stands in the middle of its room, so that the ring around it
            // clears its words on every side.
            topPadding: editor.isRow || editor.editorSectionStyle === EditorSectionStyle.Card ? 12 : 6
            bottomPadding: topPadding
            Accessible.role: Accessible.Button
            Accessible.name: qsTrId("editor.section.advanced")
            onClicked: editor.toggleAdvanced()
            // A row's ring stands inside the row: the group's box clips what stands out of it.
            FocusRing {
                target: header
                outset: editor.isRow ? -2 : 3
                radius: editor.isRow ? 12 : editor.editorSectionStyle === EditorSectionStyle.Card ? 17 : 10
            }

            background: Rectangle {
                visible: !editor.isRow && editor.editorSectionStyle === EditorSectionStyle.Card
                radius: 14
                color: TamblePalette.surface
                border.width: 1
                border.color: TamblePalette.hairline
            }
            contentItem: RowLayout {
                id: headerRow
                spacing: 8
                Glyph {
                    visible: editor.isRow
                    name: "gearshape.2"
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    Layout.preferredWidth: 16
                    Accessible.ignored: true
                }
                Text {
                    visible: editor.isRow
                    text: qsTrId("editor.section.advanced")
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                }
                EditorHeading {
                    visible: !editor.isRow
                    title: "editor.section.advanced"
                    symbol: "gearshape.2"
                }
                Text {
                    objectName: editor.identifier + ".advanced.summary"
                    visible: editor.isRow && !editor.showsAdvanced
                    text: editor.draft ? editor.draft.advancedSummary : ""
                    font: Typography.detail
                    color: TamblePalette.textTertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Item { Layout.fillWidth: !editor.isRow || editor.showsAdvanced; Layout.minimumWidth: editor.isRow ? 8 : 0 }
                Glyph {
                    objectName: editor.identifier + ".advanced.chevron"
                    name: "chevron.right"
                    font.family: Typography.detail.family
                    font.pointSize: Typography.detail.pointSize
                    font.weight: Font.DemiBold
                    color: TamblePalette.textSecondary
                    rotation: editor.showsAdvanced ? 90 : 0
                    Behavior on rotation {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { duration: 220; easing.type: Easing.InOutQuad }
                    }
                }
            }
            HoverPointingHandCursor {}
        }
    }

    Component {
        id: advancedContent
        ColumnLayout {
            id: advancedColumn
            spacing: editor.isRow ? 0 : 12
            // The tiles stand in a column of their own, not in the layout: Qt Quick Layouts 6.4 can go
            // on reading a repeated item it has already lost when the tiles change with the output.
            Column {
                visible: tileRows.count > 0
                spacing: advancedColumn.spacing
                Layout.fillWidth: true
                // Its rows follow the advanced group's width, not its own (which the layout only
                // gives it once it has rows of some size), and their own until the group has one;
                // it asks no width of its own.
                Layout.preferredWidth: 0
                Repeater {
                    id: tileRows
                    model: editor.tileRowStarts
                    delegate: Pair {
                        id: tileRow
                        required property int modelData
                        readonly property bool paired: editor.tileColumns === 2 && modelData + 1 < editor.tileNames.length
                        width: advancedColumn.width > 0 ? advancedColumn.width : implicitWidth
                        isWide: paired && editor.isWide
                        Loader {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            sourceComponent: editor.tileComponent(editor.tileNames[tileRow.modelData])
                        }
                        Loader {
                            active: tileRow.paired
                            visible: active
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            sourceComponent: tileRow.paired ? editor.tileComponent(editor.tileNames[tileRow.modelData + 1]) : null
                        }
                    }
                }
            }
            Loader { sourceComponent: destinationCard; Layout.fillWidth: true }
            Loader { sourceComponent: namingCard; Layout.fillWidth: true }
        }
    }

    // Row layout: the conversion group and the advanced group, each in one box.
    ColumnLayout {
        id: rowLayout
        visible: editor.isRow
        width: editor.width
        spacing: 16

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Text {
                text: qsTrId("editor.group.conversion")
                font.family: Typography.eyebrow.family
                font.pointSize: Typography.eyebrow.pointSize
                font.weight: Typography.eyebrow.weight
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.6
                color: TamblePalette.textTertiary
                leftPadding: 4
            }
            GroupBox {
                objectName: editor.identifier + ".conversion"
                Loader { active: editor.isRow && editor.draft !== null && editor.draft.showsFormat; visible: active; sourceComponent: formatSection; Layout.fillWidth: true }
                Loader { active: editor.isRow && editor.draft !== null && editor.draft.showsQuality; visible: active; sourceComponent: qualitySection; Layout.fillWidth: true }
                Loader { active: editor.isRow && editor.draft !== null && editor.draft.showsDimensions; visible: active; sourceComponent: dimensionsSection; Layout.fillWidth: true }
                Loader { active: editor.isRow && editor.draft !== null && editor.draft.showsPrivacy; visible: active; sourceComponent: privacySection; Layout.fillWidth: true }
                Loader { active: editor.isRow && editor.draft !== null && editor.draft.showsSound; visible: active; sourceComponent: soundSection; Layout.fillWidth: true }
            }
        }
        GroupBox {
            Loader { active: editor.isRow; visible: active; sourceComponent: advancedHeader; Layout.fillWidth: true }
            AdvancedReveal { active: editor.isRow; gap: 0 }
        }
    }

    // Card layout: Format with Privacy, Quality with Dimensions, Sound, then the advanced block.
    ColumnLayout {
        id: cardLayout
        visible: !editor.isRow
        width: editor.width
        spacing: 12

        Pair {
            visible: !editor.isRow && editor.draft !== null && editor.draft.showsFormat
            isWide: editor.isWide && editor.values.kind !== "pdf"
            Loader { active: parent.visible; visible: active; sourceComponent: formatSection; Layout.fillWidth: true; Layout.fillHeight: true }
            Loader { active: parent.visible && editor.draft.showsPrivacy; visible: active; sourceComponent: privacySection; Layout.fillWidth: true; Layout.fillHeight: true }
        }
        Pair {
            visible: !editor.isRow && editor.draft !== null && (editor.draft.showsQuality || editor.draft.showsDimensions)
            isWide: editor.isWide && editor.draft !== null && editor.draft.showsQuality && editor.draft.showsDimensions
            Loader { active: parent.visible && editor.draft.showsQuality; visible: active; sourceComponent: qualitySection; Layout.fillWidth: true; Layout.fillHeight: true }
            Loader { active: parent.visible && editor.draft.showsDimensions; visible: active; sourceComponent: dimensionsSection; Layout.fillWidth: true; Layout.fillHeight: true }
        }
        Loader { active: !editor.isRow && editor.draft !== null && editor.draft.showsSound; visible: active; sourceComponent: soundSection; Layout.fillWidth: true }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Loader { active: !editor.isRow; visible: active; sourceComponent: advancedHeader; Layout.fillWidth: true }
            AdvancedReveal { active: !editor.isRow; gap: 12 }
        }
    }

    // The advanced group's content below its header, `gap` apart, shown as far as it has opened:
    // its height grows from nothing to the content's over 0.22 s, and shrinks back on closing. The
    // content is made when the group opens and goes once it has closed.
    component AdvancedReveal: Item {
        id: reveal
        property bool active: false
        property real gap: 0
        readonly property bool open: active && editor.showsAdvanced
        property real shown: open ? 1 : 0
        Behavior on shown {
            enabled: editor.animatesAdvanced
            NumberAnimation {
                duration: 220
                easing.type: Easing.InOutQuad
                onRunningChanged: if (!running) editor.animatesAdvanced = false
            }
        }
        objectName: active ? editor.identifier + ".advanced.reveal" : ""
        visible: shown > 0
        clip: shown < 1
        Layout.fillWidth: true
        implicitHeight: Math.round((gap + content.implicitHeight) * shown)
        Loader {
            id: content
            y: reveal.gap
            width: parent.width
            active: reveal.open || reveal.shown > 0
            sourceComponent: advancedContent
        }
    }

    // The box of a group in the row layout: the rows' own top hairline hides under its border.
    component GroupBox: Rectangle {
        default property alias rows: boxColumn.data
        Layout.fillWidth: true
        implicitHeight: boxColumn.implicitHeight - 1
        radius: 14
        color: TamblePalette.surface
        clip: true
        ColumnLayout {
            id: boxColumn
            y: -1
            width: parent.width
            spacing: 0
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: TamblePalette.hairline
        }
    }
}
