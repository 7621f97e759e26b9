import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The theme and interface-language choices, shown by the General pane and the onboarding's
// preferences step (each with its own identifier prefix). Choices are stored at once.
SettingsCard {
    id: card

    property string idPrefix: "settings.general"
    property var preferences

    heading: qsTrId("settings.general.appearance_heading")

    SettingsRow {
        id: themeRow
        symbol: "circle.lefthalf.filled"
        title: qsTrId("settings.general.theme")
        TambleDropdown {
            id: theme
            accessibilityID: card.idPrefix + ".themePicker"
            label: themeRow.title
            fixedWidth: 132
            minWidth: 132
            width: Math.max(leastWidth, Math.min(implicitWidth, themeRow.controlRoom))
            sections: [{options: [
                {value: "auto", title: qsTrId("settings.appearance.auto")},
                {value: "light", title: qsTrId("settings.appearance.light")},
                {value: "dark", title: qsTrId("settings.appearance.dark")}]}]
            onSelectionChanged: if (card.preferences && selection !== card.preferences.appearanceRaw)
                                    card.preferences.appearanceRaw = selection
            Binding on selection { value: card.preferences ? card.preferences.appearanceRaw : "auto" }
        }
    }
    TambleDivider { color: TamblePalette.hairline }
    SettingsRow {
        id: languageRow
        symbol: "globe"
        title: qsTrId("settings.general.language")
        TambleDropdown {
            id: language
            accessibilityID: card.idPrefix + ".languagePicker"
            label: languageRow.title
            fixedWidth: 132
            minWidth: 132
            width: Math.max(leastWidth, Math.min(implicitWidth, languageRow.controlRoom))
            // The languages' own names are never translated.
            sections: [{options: [
                {value: "system", title: qsTrId("settings.language.system")},
                {value: "en", title: "English"},
                {value: "tr", title: "Türkçe"},
                {value: "de", title: "Deutsch"},
                {value: "es", title: "Español"},
                {value: "fr", title: "Français"},
                {value: "ja", title: "日本語"}]}]
            onSelectionChanged: if (card.preferences && selection !== card.preferences.language)
                                    card.preferences.language = selection
            Binding on selection { value: card.preferences ? card.preferences.language : "system" }
        }
    }
}
