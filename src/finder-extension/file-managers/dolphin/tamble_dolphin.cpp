#include "tamble_dolphin.h"

#include "../common/tamble_menu_client.h"

#include <KFileItemListProperties>
#include <KPluginFactory>

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>

#include <memory>

K_PLUGIN_CLASS_WITH_JSON(TambleFileItemAction, "tamble_dolphin.json")

namespace {

using Selection = std::shared_ptr<TambleSelection>;

void fill(QMenu *menu, const GPtrArray *lines, const Selection &selection, QObject *context)
{
    for (guint i = 0; i < lines->len; ++i) {
        const auto *line = static_cast<const TambleMenuItem *>(g_ptr_array_index(lines, i));
        if (line->role == TAMBLE_MENU_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        // "&" marks a shortcut letter in a menu; a preset's name shows it as it is.
        QString title = QString::fromUtf8(line->title);
        title.replace(u'&', QStringLiteral("&&"));
        if (line->role == TAMBLE_MENU_SUBMENU) {
            fill(menu->addMenu(title), line->items, selection, context);
            continue;
        }
        QAction *action = menu->addAction(title);
        action->setEnabled(line->role != TAMBLE_MENU_HEADER && line->enabled);
        if (line->role == TAMBLE_MENU_HEADER)
            continue;
        const QByteArray id = line->role == TAMBLE_MENU_ENTRY ? QByteArray(line->id) : QByteArray();
        QObject::connect(action, &QAction::triggered, context, [selection, id] {
            tamble_menu_choose(selection.get(), id.isEmpty() ? nullptr : id.constData());
        });
    }
}

} // namespace

TambleFileItemAction::TambleFileItemAction(QObject *parent, const QVariantList &arguments)
    : KAbstractFileItemActionPlugin(parent)
{
    Q_UNUSED(arguments)
}

QList<QAction *> TambleFileItemAction::actions(const KFileItemListProperties &items, QWidget *parentWidget)
{
    // Dolphin names the shown folder as the one item when its background was clicked; the helper
    // treats a folder the same either way.
    QList<QByteArray> paths;
    for (const QUrl &url : items.urlList()) {
        // Items that are not on a local disk are no business of the program's.
        if (!url.isLocalFile())
            return {};
        paths << QFile::encodeName(url.toLocalFile());
    }
    if (paths.isEmpty())
        return {};
    std::vector<const char *> names;
    for (const QByteArray &path : paths)
        names.push_back(path.constData());
    names.push_back(nullptr);
    const Selection selection(tamble_selection_new(names.data(), nullptr), tamble_selection_free);
    std::unique_ptr<TambleMenu, void (*)(TambleMenu *)> answer(tamble_menu_request(selection.get()), tamble_menu_free);
    if (!answer)
        return {};

    auto *menu = new QMenu(parentWidget);
    // The actions outlive this plug-in object, which Dolphin makes for one menu: they answer to
    // the menu.
    fill(menu, answer->items, selection, menu);
    auto *top = new QAction(QIcon::fromTheme(QString::fromUtf8(answer->icon ? answer->icon : "")),
                            QString::fromUtf8(answer->title), parentWidget);
    top->setObjectName(QStringLiteral("tamble-menu"));
    top->setMenu(menu);
    return {top};
}

#include "tamble_dolphin.moc"
