import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The review prompt's content: a rating, an optional name and comment, and Send; after a
// successful submission, the thank-you page.
Rectangle {
    id: view
    objectName: "review_prompt.root"

    required property ReviewPromptForm form
    readonly property bool thanks: form.step === "thanks"

    signal closeRequested()

    color: TamblePalette.windowBackground

    component QuietButton: TambleTertiaryButton {
        tone: TambleTertiaryButton.Quiet
    }

    component FooterLink: AbstractButton {
        id: link
        property string titleKey
        property string systemImage
        property url destination
        hoverEnabled: true
        Accessible.role: Accessible.Link
        Accessible.name: qsTrId(titleKey)
        onClicked: Qt.openUrlExternally(destination)
        contentItem: Row {
            spacing: 4
            Glyph {
                name: link.systemImage
                font: Typography.detail
                color: TamblePalette.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: qsTrId(link.titleKey)
                font: Typography.detail
                color: link.hovered ? TamblePalette.textPrimary : TamblePalette.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Glyph {
                name: "arrow.up.right"
                font: Typography.detail
                color: TamblePalette.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: null
        PointingHandCursor { isActive: link.hovered }
    }

    ColumnLayout {
        objectName: "review_prompt.form"
        visible: !view.thanks
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            AppIconImage {
                size: 56
                implicitWidth: 56
                implicitHeight: 56
                Layout.alignment: Qt.AlignHCenter
                Accessible.ignored: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTrId("review_prompt.title")
                font: Typography.title
                color: TamblePalette.textPrimary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTrId("review_prompt.subtitle")
                font: Typography.detail
                color: TamblePalette.textSecondary
            }
        }

        StarRating {
            Layout.alignment: Qt.AlignHCenter
            rating: view.form.rating
            onChosen: (rating) => view.form.rating = rating
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            TambleTextField {
                id: nameField
                objectName: "review_prompt.name"
                Layout.fillWidth: true
                placeholderText: qsTrId("review_prompt.name.placeholder")
                text: view.form.name
                onTextEdited: {
                    view.form.name = text
                    if (text !== view.form.name)
                        text = view.form.name
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 112
                radius: 6
                color: TamblePalette.surface
                border.width: 1
                border.color: TamblePalette.hairline
                ScrollView {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    anchors.topMargin: 4
                    anchors.bottomMargin: 4
                    TextArea {
                        id: commentArea
                        objectName: "review_prompt.comment"
                        text: view.form.comment
                        font: Typography.body
                        color: TamblePalette.textPrimary
                        wrapMode: TextArea.Wrap
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                        onTextChanged: {
                            if (text === view.form.comment)
                                return
                            view.form.comment = text
                            if (text !== view.form.comment)
                                text = view.form.comment
                        }
                    }
                }
                Text {
                    visible: view.form.comment === ""
                    x: 8 + 5
                    y: 4 + commentArea.topPadding
                    width: parent.width - 26
                    wrapMode: Text.Wrap
                    text: qsTrId("review_prompt.comment.placeholder")
                    font: Typography.body
                    color: TamblePalette.textTertiary
                }
            }
        }

        Text {
            objectName: "review_prompt.error"
            visible: view.form.failed
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTrId("review_prompt.error")
            font: Typography.detail
            color: TamblePalette.danger
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            QuietButton {
                objectName: "review_prompt.not_now"
                text: qsTrId("review_prompt.not_now")
                onClicked: view.closeRequested()
            }
            Item { Layout.fillWidth: true }
            TamblePrimaryButton {
                objectName: "review_prompt.send"
                Layout.fillWidth: true
                Layout.maximumWidth: 200
                text: view.form.isSending ? qsTrId("review_prompt.sending") : qsTrId("review_prompt.send")
                enabled: view.form.canSend
                onClicked: view.form.send()
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            FooterLink {
                objectName: "review_prompt.link.tip"
                titleKey: "settings.about.link.tip"
                systemImage: "cup.and.saucer"
                destination: ReviewLinks.tipJar
            }
            FooterLink {
                objectName: "review_prompt.link.feedback"
                titleKey: "settings.about.link.feedback"
                systemImage: "exclamationmark.bubble"
                destination: ReviewLinks.feedback
            }
        }
    }

    ColumnLayout {
        objectName: "review_prompt.thanks_page"
        visible: view.thanks
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Item { Layout.fillHeight: true }
        Glyph {
            Layout.alignment: Qt.AlignHCenter
            name: "heart"
            font.pixelSize: 44
            color: TamblePalette.accent
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "review_prompt.thanks"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTrId("review_prompt.thanks.title")
                font: Typography.title
                color: TamblePalette.textPrimary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTrId("review_prompt.thanks.body")
                font: Typography.body
                color: TamblePalette.textSecondary
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            QuietButton {
                objectName: "review_prompt.close"
                text: qsTrId("review_prompt.close")
                onClicked: view.closeRequested()
            }
            Item { Layout.fillWidth: true }
            TamblePrimaryButton {
                objectName: "review_prompt.thanks.tip"
                Layout.fillWidth: true
                Layout.maximumWidth: 200
                text: qsTrId("settings.about.link.tip")
                onClicked: Qt.openUrlExternally(ReviewLinks.tipJar)
            }
        }
    }
}
