import QtQuick
import QtQuick.Layouts
import Tamble.UI

// A labelled text field over one field of a draft: a string, or with `integer` a whole number
// written in the interface language's digits and grouping. Every edit goes into the draft; text
// that is no number leaves the draft as it was.
LabelledControl {
    id: control

    property QtObject binding: null
    property string field: ""
    property bool integer: false
    property string accessibilityID: ""

    function shown() {
        if (!binding)
            return ""
        const value = binding.values[field]
        return integer ? Number(value).toLocaleString(Qt.locale(), "f", 0) : value
    }

    TambleTextField {
        id: input
        objectName: control.accessibilityID
        text: control.shown()
        Layout.fillWidth: true
        Accessible.name: control.label !== "" ? control.label : control.accessibilityID
        onTextEdited: {
            if (!control.binding)
                return
            if (!control.integer) {
                control.binding.set(control.field, text)
                return
            }
            let value = NaN
            try { value = Number.fromLocaleString(Qt.locale(), text) } catch (e) {}
            if (isNaN(value))
                value = parseInt(text.replace(/[^0-9-]/g, ""), 10)
            if (!isNaN(value))
                control.binding.set(control.field, Math.round(value))
        }
        // A field left with text that is no number shows the draft's value again.
        onActiveFocusChanged: if (!activeFocus) text = Qt.binding(control.shown)
    }
}
