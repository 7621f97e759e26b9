/*
 * Writes the helper's menu out as JSON: toJson makes the top item, and linesJson its lines,
 * calling itself for a submenu's. Keys that mean nothing for a role are left out rather than
 * written empty, so a reader has to look at "role" first.
 */
#include "finder-extension/finder_menu.h"

#include <QJsonArray>

namespace Tamble {
namespace {

// The switch has no default, so a compiler can warn when a new role is not handled here; a value
// outside the enum gives a null string.
QString roleName(FinderMenuItem::Role role)
{
    switch (role) {
    case FinderMenuItem::Role::header:
        return QStringLiteral("header");
    case FinderMenuItem::Role::entry:
        return QStringLiteral("entry");
    case FinderMenuItem::Role::separator:
        return QStringLiteral("separator");
    case FinderMenuItem::Role::open:
        return QStringLiteral("open");
    case FinderMenuItem::Role::submenu:
        return QStringLiteral("submenu");
    }
    return {};
}

QJsonArray linesJson(const QList<FinderMenuItem> &items)
{
    QJsonArray list;
    for (const FinderMenuItem &item : items) {
        QJsonObject o{{QStringLiteral("role"), roleName(item.role)}};
        if (item.role != FinderMenuItem::Role::separator) {
            o.insert(QStringLiteral("title"), item.title);
            o.insert(QStringLiteral("enabled"), item.enabled);
        }
        if (item.role == FinderMenuItem::Role::entry) {
            o.insert(QStringLiteral("id"), item.representedObject);
            o.insert(QStringLiteral("symbolName"), item.symbolName);
        }
        // A submenu without lines still gets its "items", as an empty array.
        if (item.role == FinderMenuItem::Role::submenu)
            o.insert(QStringLiteral("items"), linesJson(item.items));
        list.append(o);
    }
    return list;
}

} // namespace

QJsonObject FinderMenu::toJson() const
{
    QJsonObject o{{QStringLiteral("title"), title}, {QStringLiteral("items"), linesJson(items)}};
    // A missing "icon" means none; "title" and "items" are there even when empty.
    if (!iconName.isEmpty())
        o.insert(QStringLiteral("icon"), iconName);
    return o;
}

} // namespace Tamble
