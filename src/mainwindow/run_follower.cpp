#include "mainwindow/run_follower.h"

#include "mainwindow/file_list_model.h"

#include <QCoreApplication>
#include <QEvent>

namespace Tamble {

RunFollower::RunFollower(QObject *parent) : QObject(parent)
{
    m_nextScroll.setSingleShot(true);
    m_nextScroll.setInterval(kFollowIntervalMs);
    connect(&m_nextScroll, &QTimer::timeout, this, &RunFollower::scrollToConvertingRow);
    // Every wheel turn of the program passes by here and goes on unchanged.
    QCoreApplication::instance()->installEventFilter(this);
}

RunFollower::~RunFollower()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void RunFollower::setModel(FileListModel *model)
{
    if (m_model == model)
        return;
    disconnect(m_converting);
    m_model = model;
    if (model)
        m_converting = connect(model, &FileListModel::convertingChanged, this, &RunFollower::follow);
    Q_EMIT modelChanged();
}

void RunFollower::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    if (!running)
        setUserTookOver(false);
    Q_EMIT runningChanged();
}

void RunFollower::setUserTookOver(bool tookOver)
{
    if (m_userTookOver == tookOver)
        return;
    m_userTookOver = tookOver;
    Q_EMIT userTookOverChanged();
}

void RunFollower::follow()
{
    // The first move of a run scrolls at once; the moves after it, once per interval, to where the
    // run stands by then.
    if (m_userTookOver || !m_model || m_nextScroll.isActive())
        return;
    scrollToConvertingRow();
    m_nextScroll.start();
}

void RunFollower::scrollToConvertingRow()
{
    if (m_userTookOver || !m_model)
        return;
    if (const int row = m_model->convertingRow(); row >= 0)
        Q_EMIT scrollTo(row);
}

bool RunFollower::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel event reaches the window and then each item it passes through; count it once.
    if (event->type() == QEvent::Wheel && watched->isWindowType() && m_model && m_model->hasConvertingJob())
        setUserTookOver(true);
    return QObject::eventFilter(watched, event);
}

} // namespace Tamble
