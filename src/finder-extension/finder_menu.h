#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace Tamble {

// One line of the helper's submenu.
struct FinderMenuItem
{
    enum class Role {
        header,    // a group title, never chosen
        entry,     // a format target or preset; chosen by its identifier
        separator,
        open,      // hands the items to the program without a preset
        submenu,   // the format targets of one kind, under the kind's name
    };

    Role role = Role::entry;
    QString title;
    QString representedObject; // entries: the manifest identifier, upper case
    QString symbolName;        // entries: the icon the program gave it
    bool enabled = false;
    QList<FinderMenuItem> items; // submenus: their lines

    bool operator==(const FinderMenuItem &) const = default;

    static FinderMenuItem separator() { return {Role::separator, {}, {}, {}, false, {}}; }
};

// What the helper adds to a file manager's context menu: one item with the program's name and
// icon, opening the submenu.
struct FinderMenu
{
    QString title;
    QString iconName; // empty: no icon
    QList<FinderMenuItem> items;

    bool operator==(const FinderMenu &) const = default;

    // {"title", "icon", "items": [{"role", "title", "id", "symbolName", "enabled", "items"}]}, for
    // file managers that build their menus when they open; a submenu's lines are its "items".
    QJsonObject toJson() const;
};

} // namespace Tamble
