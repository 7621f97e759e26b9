import QtQuick
import QtQuick.Controls.Basic

// A menu as wide as its widest shown item, in whatever language: the style's menu keeps its own
// width and cuts a longer item short.
//
// It closes once what it was opened from can no longer be used (a screen covered the view it stands
// in, or its row went away): left open, it would stand over the screen on top with the keyboard in
// it, and show again over the view when that one comes back.
Menu {
    id: menu
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(implicitWidth, Math.ceil(widest) + leftPadding + rightPadding)
    }
    readonly property bool openerUsable: !!parent && parent.enabled && parent.visible
    onOpenerUsableChanged: if (!openerUsable && visible) dismiss()
}
