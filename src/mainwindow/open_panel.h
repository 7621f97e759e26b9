#pragma once

#include "queue/queue_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// What the open panel does with the user's choice: the chosen files and folders go to the queue in
// the panel's order; when the panel was opened from the menu, the main window is asked forward.
class OpenPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static void take(Tamble::QueueModel *queue, const QList<QUrl> &urls, bool presentMainWindow);
};

} // namespace Tamble
