import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The run bar's strip while a run is in progress: a turning ring with the finished count and the
// percent, the file being converted and the time left (refreshed every second), and a bar over the
// remaining width.
RowLayout {
    id: strip
    objectName: "main.run.strip"

    property QtObject queue
    property int completed: 0
    property int total: 0
    readonly property RunProgress progress: progressModel
    property string subtitleText: ""
    // The whole percent for the window's title, from its first change on; empty before.
    property string publishedPercent: ""
    readonly property int percent: progressModel.percent
    onPercentChanged: publishedPercent = percent + "%"

    spacing: 16

    RunProgress {
        id: progressModel
        queue: strip.queue
        completed: strip.completed
        total: strip.total
        onChanged: strip.subtitleText = subtitle()
    }

    Component.onCompleted: {
        progressModel.restart()
        subtitleText = progressModel.subtitle()
    }

    // Only the second line follows the clock; the rest follows the run.
    Timer {
        interval: 1000
        repeat: true
        running: strip.visible
        onTriggered: strip.subtitleText = progressModel.subtitle()
    }

    ColumnLayout {
        Layout.minimumWidth: 160
        Layout.alignment: Qt.AlignVCenter
        spacing: 2

        RowLayout {
            spacing: 8
            ProgressRing {
                lineWidth: 2
                track: TamblePalette.accentSoft
                tint: TamblePalette.accentFill
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                objectName: "main.run.headline"
                text: progressModel.headline
                font: Typography.bodyStrong
                color: TamblePalette.textPrimary
            }
        }
        Text {
            objectName: "main.run.subtitle"
            Layout.fillWidth: true
            text: strip.subtitleText
            font: Typography.detail
            color: TamblePalette.textSecondary
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
    }

    TambleProgressBar {
        objectName: "main.run.progress"
        Layout.fillWidth: true
        Layout.preferredHeight: 8
        Layout.alignment: Qt.AlignVCenter
        value: progressModel.fraction
        spokenValue: progressModel.progressText
    }
}
