/*
 * Works out when the queue's menu commands may be used and passes each command on to the queue,
 * the router or a window presenter. Changes in the router's path and in the queue's items, phase
 * and notices all lead to one stateChanged signal, and the enabled getters compute their answer
 * afresh on each read. Clearing and undoing test those getters again before they act.
 * TextEditingWatch keeps a flag of its own, renewed on focus changes by the same focus test that
 * undo uses.
 */
#include "app/menu_commands.h"

#include "app/app_delegate.h"
#include "mainwindow/main_router.h"
#include "presets/views/presets_window_presenter.h"
#include "queue/queue_model.h"
#include "queue/window_requests.h"
#include "settings/settings_window_presenter.h"
#include "ui/text_field_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace Tamble {

AppMenuCommands::AppMenuCommands(QueueModel &queue, MainRouter &router, QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_router(&router)
{
    connect(m_router, &MainRouter::pathChanged, this, &AppMenuCommands::stateChanged);
    connect(m_queue, &QueueModel::itemsChanged, this, &AppMenuCommands::stateChanged);
    connect(m_queue, &QueueModel::phaseChanged, this, &AppMenuCommands::stateChanged);
    // An undo, here or in the history, changes what is left to undo and shows a notice.
    connect(m_queue, &QueueModel::noticesChanged, this, &AppMenuCommands::stateChanged);
}

bool AppMenuCommands::clearQueueEnabled() const
{
    return !m_router->coversQueue() && !m_queue->items().isEmpty() && !m_queue->phase().isRunning();
}

bool AppMenuCommands::undoEnabled() const
{
    return !m_router->coversQueue() && !m_queue->phase().isRunning() && m_queue->latestUndoableBatchID().has_value();
}

void AppMenuCommands::showPresets()
{
    PresetsWindowPresenter::shared().show();
}

void AppMenuCommands::showHistory()
{
    if (!AppDelegate::isReady())
        return;
    MainRouter::shared().showHistory();
    WindowRequests::shared().presentMainWindow();
}

void AppMenuCommands::clearQueue()
{
    if (AppDelegate::isReady() && clearQueueEnabled())
        m_queue->clear();
}

void AppMenuCommands::openSettings(const QString &section)
{
    // The window itself waits for onboarding to be completed.
    SettingsWindowPresenter::shared().show(section);
}

void AppMenuCommands::undo()
{
    // The focus test stands here and not in undoEnabled(), since a change of focus emits no
    // stateChanged.
    if (!AppDelegate::isReady() || !undoEnabled() || focusTakesText())
        return;
    if (m_queue->undo().kind != QueueModel::UndoOutcome::Kind::nothing)
        WindowRequests::shared().presentMainWindow();
}

bool AppMenuCommands::focusTakesText()
{
    return TextFieldKeys::takesText(QGuiApplication::focusObject());
}

TextEditingWatch &TextEditingWatch::shared()
{
    static TextEditingWatch *instance = new TextEditingWatch;
    return *instance;
}

TextEditingWatch::TextEditingWatch(QObject *parent)
    : QObject(parent)
{
    // Without a QGuiApplication there is no focus signal to follow, and the flag keeps the value
    // the constructor finds.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &TextEditingWatch::update);
    update();
}

void TextEditingWatch::update()
{
    const bool editing = AppMenuCommands::focusTakesText();
    // Moving from one text field to another keeps the flag true and emits nothing.
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT isEditingChanged();
}

QString AppMenuCommands::shortcutText(const QVariant &shortcut)
{
    QKeySequence sequence;
    // Text is tested before numbers because toInt() also accepts digits in a string: "5" has to
    // mean the key 5, not the standard key numbered 5.
    if (shortcut.typeId() == QMetaType::QString || shortcut.typeId() == QMetaType::QKeySequence) {
        sequence = shortcut.value<QKeySequence>();
    } else if (bool isNumber = false; (void)shortcut.toInt(&isNumber), isNumber) {
        // A standard key: its first binding on this platform.
        const auto bindings = QKeySequence::keyBindings(QKeySequence::StandardKey(shortcut.toInt()));
        // A standard key without a binding here leaves the sequence empty, and so the text.
        if (!bindings.isEmpty())
            sequence = bindings.constFirst();
    }
    return sequence.toString(QKeySequence::NativeText);
}

void AppMenuCommands::releaseMenuBarItem(QObject *item)
{
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    if (!quickItem || !quickItem->window())
        return;
    // The position (-1, -1) lies outside the item. sendEvent delivers before it returns, so the
    // event can live on the stack.
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QCoreApplication::sendEvent(quickItem, &leave);
}

} // namespace Tamble
