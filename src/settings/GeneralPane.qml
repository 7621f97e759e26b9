import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The General pane: appearance and language, and what happens around a run. Every control writes
// its preference at once; there is nothing to apply or save.
SettingsPane {
    id: pane

    property var preferences

    objectName: "settings.pane.general"
    title: qsTrId("settings.section.general")

    GeneralAppearanceCard {
        idPrefix: "settings.general"
        preferences: pane.preferences
    }

    SettingsCard {
        heading: qsTrId("settings.general.behaviour_heading")

        SettingsRow {
            symbol: "macwindow"
            title: qsTrId("settings.general.show_window")
            detail: qsTrId("settings.general.show_window.detail")
            TambleSwitch {
                accessibilityID: "settings.general.showWindowToggle"
                Accessible.name: qsTrId("settings.general.show_window")
                stored: pane.preferences ? pane.preferences.showWindowOnDrop : false
                onRequested: (on) => pane.preferences.showWindowOnDrop = on
            }
        }
        TambleDivider { color: TamblePalette.hairline }
        SettingsRow {
            symbol: "folder"
            title: qsTrId("settings.general.reveal")
            detail: qsTrId("settings.general.reveal.detail")
            TambleSwitch {
                accessibilityID: "settings.general.revealToggle"
                Accessible.name: qsTrId("settings.general.reveal")
                stored: pane.preferences ? pane.preferences.revealAfterConvert : true
                onRequested: (on) => pane.preferences.revealAfterConvert = on
            }
        }
        TambleDivider { color: TamblePalette.hairline }
        SettingsRow {
            symbol: "bell"
            title: qsTrId("settings.general.notify")
            detail: qsTrId("settings.general.notify.detail")
            TambleSwitch {
                accessibilityID: "settings.general.notifyToggle"
                Accessible.name: qsTrId("settings.general.notify")
                stored: pane.preferences ? pane.preferences.notifyWhenFinished : true
                onRequested: (on) => pane.preferences.notifyWhenFinished = on
            }
        }
    }
}
