import QtQuick
import QtQuick.Templates as T

// Keeps a checkable control (a switch, a check box, a radio button, a checkable menu item) showing
// a stored value, and asks for a change on any change of its checked state. A click or a key sends
// `toggled`, but a screen reader's Press or Toggle action can flip the state without it, and the
// change would show and never be saved. After asking, the control shows the stored value again:
// a change the model refuses springs back, and the model's own changes pass without a request.
QtObject {
    id: check

    required property T.AbstractButton button
    property bool stored: false

    signal requested(bool on)

    property Connections watch: Connections {
        target: check.button
        function onCheckedChanged() {
            if (check.button.checked === check.stored)
                return
            check.requested(check.button.checked)
            check.button.checked = Qt.binding(() => check.stored)
        }
    }

    Component.onCompleted: button.checked = Qt.binding(() => check.stored)
}
