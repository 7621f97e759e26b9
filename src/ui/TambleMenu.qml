import QtQuick
import QtQuick.Controls.Basic

// A menu as wide as its widest shown item, in whatever language: the style's menu keeps its own
// width and cuts a longer item short.
Menu {
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(implicitWidth, Math.ceil(widest) + leftPadding + rightPadding)
    }
}
