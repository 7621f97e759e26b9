import QtQuick
import Tamble.UI

// A dropdown over one field of a draft (a DraftBinding): shows the field's value and writes the
// chosen option into the draft at once. Each use sets `label` to the words of the label or card
// title beside it, so that a screen reader says what the dropdown sets before its choice.
TambleDropdown {
    id: control

    property QtObject binding: null
    property string field: ""
    property var options: []

    function current() { return control.binding ? control.binding.values[control.field] : undefined }

    sections: [{ options: control.options }]
    selection: current()
    // Choosing writes the draft, then the trigger follows the draft again (the draft may refuse).
    onSelectionChanged: {
        if (binding && selection !== current()) {
            binding.set(field, selection)
            selection = Qt.binding(current)
        }
    }
}
