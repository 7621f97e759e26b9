import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The four onboarding steps one at a time (welcome, preferences, permissions, presets for the file
// managers' menus), with back, next (finish on the last) and a row of dots. Choices take effect at
// once through their own models; `finished` is all the flow reports.
Rectangle {
    id: flow

    property var preferences
    property var permissions
    property var presets
    property int step: 0
    readonly property int stepCount: 4

    signal finished()

    function next() {
        if (step < stepCount - 1)
            step += 1
        else
            finished()
    }
    function back() {
        if (step > 0)
            step -= 1
    }

    objectName: "onboarding.flow"
    color: TamblePalette.windowBackground

    Keys.onReturnPressed: next()
    Keys.onEnterPressed: next()
    focus: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Each step is built when it is shown and dropped when it is left, so the permissions
        // step monitors exactly while it is on screen.
        Loader {
            id: stepView
            objectName: "onboarding.stepView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            sourceComponent: [welcome, preferencesStep, permissionsStep, presetsStep][flow.step]
        }

        TambleDivider { color: TamblePalette.hairline }

        Item {
            Layout.fillWidth: true
            Layout.margins: 24
            implicitHeight: Math.max(navigation.implicitHeight, dots.implicitHeight)

            RowLayout {
                id: navigation
                anchors.fill: parent
                TambleSecondaryButton {
                    objectName: "onboarding.back"
                    visible: flow.step >= 1
                    text: qsTrId("onboarding.previous")
                    onClicked: flow.back()
                }
                Item { Layout.fillWidth: true }
                TamblePrimaryButton {
                    objectName: flow.step < flow.stepCount - 1 ? "onboarding.next" : "onboarding.finish"
                    text: flow.step < flow.stepCount - 1 ? qsTrId("onboarding.next") : qsTrId("onboarding.finish")
                    onClicked: flow.next()
                }
            }

            Row {
                id: dots
                objectName: "onboarding.steps"
                anchors.centerIn: parent
                spacing: 4
                Accessible.role: Accessible.Indicator
                Accessible.name: TextFormat.fill(qsTrId("onboarding.step_of %lld %lld"), [flow.step + 1, flow.stepCount])

                Repeater {
                    model: flow.stepCount
                    delegate: Rectangle {
                        required property int index
                        width: 6
                        height: 6
                        radius: 3
                        color: index === flow.step ? TamblePalette.accent : TamblePalette.controlBorder
                        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
                    }
                }
            }
        }
    }

    Component {
        id: welcome
        ColumnLayout {
            objectName: "onboarding.step.welcome"
            spacing: 16
            Item { Layout.fillHeight: true }
            BrandMark {
                Layout.preferredHeight: 96
                Layout.alignment: Qt.AlignHCenter
            }
            Text {
                text: qsTrId("onboarding.welcome.title")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Typography.title
                color: TamblePalette.textPrimary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                text: qsTrId("onboarding.welcome.body")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Typography.body
                color: TamblePalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: preferencesStep
        ColumnLayout {
            objectName: "onboarding.step.preferences"
            spacing: 16
            SectionHeader {
                title: qsTrId("onboarding.preferences.title")
                subtitle: qsTrId("onboarding.preferences.subtitle")
            }
            GeneralAppearanceCard {
                idPrefix: "onboarding.preferences"
                preferences: flow.preferences
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: permissionsStep
        ColumnLayout {
            objectName: "onboarding.step.permissions"
            spacing: 16
            Component.onCompleted: if (flow.permissions) flow.permissions.startMonitoring()
            Component.onDestruction: if (flow.permissions) flow.permissions.stopMonitoring()
            SectionHeader {
                title: qsTrId("onboarding.permissions.title")
                subtitle: qsTrId("onboarding.permissions.subtitle")
            }
            PermissionCardList {
                permissions: flow.permissions
                prefix: "onboarding.permissions"
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: presetsStep
        OnboardingPresetsStep {
            presets: flow.presets
        }
    }
}
