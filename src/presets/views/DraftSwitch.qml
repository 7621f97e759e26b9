import QtQuick
import Tamble.UI

// A switch over one Boolean field of a draft.
TambleSwitch {
    id: control

    property QtObject binding: null
    property string field: ""

    function current() { return control.binding ? control.binding.values[control.field] === true : false }

    checked: current()
    onToggled: {
        if (binding)
            binding.set(field, checked)
        checked = Qt.binding(current)
    }
}
