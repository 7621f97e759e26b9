#pragma once

#include <KAbstractFileItemActionPlugin>

// Dolphin (KF5): the program's submenu in the context menu of the selected items, or of the shown
// folder when its background was clicked, as the helper draws it. The helper's answers are kept
// and taken late as in the GNOME file managers' plug-ins (the same client); KF5 offers a plug-in
// no way to have the menu asked for again, so a late answer serves the next right-click.
class TambleFileItemAction : public KAbstractFileItemActionPlugin
{
    Q_OBJECT
public:
    TambleFileItemAction(QObject *parent, const QVariantList &arguments);

    QList<QAction *> actions(const KFileItemListProperties &items, QWidget *parentWidget) override;
};
