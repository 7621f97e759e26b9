#pragma once

#include <KAbstractFileItemActionPlugin>

#include <QJsonObject>
#include <QStringList>

// Dolphin (KF5): the program's submenu in the context menu of the selected items, or of the shown
// folder when its background was clicked, as the helper draws it.
class TambleFileItemAction : public KAbstractFileItemActionPlugin
{
    Q_OBJECT
public:
    TambleFileItemAction(QObject *parent, const QVariantList &arguments);

    QList<QAction *> actions(const KFileItemListProperties &items, QWidget *parentWidget) override;

    // The helper's answer for these paths; empty when it gives no menu in time.
    static QJsonObject requestMenu(const QStringList &paths);
    static QString helperPath();
};
