import QtQuick.Controls.Basic

// The line between groups of a menu bar's menu (AppMenu.qml), made with the menu's items.
MenuSeparator {}
