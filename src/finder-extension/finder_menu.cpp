#include "finder-extension/finder_menu.h"

#include <QJsonArray>

namespace Tamble {
namespace {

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
    }
    return {};
}

} // namespace

QJsonObject FinderMenu::toJson() const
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
        list.append(o);
    }
    QJsonObject o{{QStringLiteral("title"), title}, {QStringLiteral("items"), list}};
    if (!iconName.isEmpty())
        o.insert(QStringLiteral("icon"), iconName);
    return o;
}

} // namespace Tamble
