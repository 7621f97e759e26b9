import QtQuick
import Tamble.UI

// A switch over one Boolean field of a draft.
TambleSwitch {
    id: control

    property QtObject binding: null
    property string field: ""

    function current() { return control.binding ? control.binding.values[control.field] === true : false }

    stored: current()
    onRequested: (on) => {
        if (binding)
            binding.set(field, on)
    }
}
