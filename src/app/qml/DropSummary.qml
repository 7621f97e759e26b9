import QtQuick
import Tamble.UI
import Tamble.MainWindow

// The chip at the centre of the drag highlight: what the files dragged over the window are.
TambleChip {
    objectName: "main.drop.summary"

    // The window's drop area, whose delegate words the dragged files.
    required property FileDropArea drop

    tone: TambleChip.Accent
    font: Typography.bodyStrong
    text: drop.delegate.sentence
}
