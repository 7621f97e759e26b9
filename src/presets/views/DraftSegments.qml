import QtQuick
import Tamble.UI

// Segments over one field of a draft.
TambleSegmented {
    id: control

    property QtObject binding: null
    property string field: ""

    function current() { return control.binding ? control.binding.values[control.field] : undefined }

    selection: current()
    onSelectionChanged: {
        if (binding && selection !== current()) {
            binding.set(field, selection)
            selection = Qt.binding(current)
        }
    }
}
