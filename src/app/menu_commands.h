#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>

namespace Tamble {

class MainRouter;
class QueueModel;

// The commands of the menu bar: their enabled state follows the queue, and each acts only once the
// application is ready (onboarding completed). The queue's commands are disabled, and do nothing,
// while a screen covers the queue. Commands whose window does not exist yet are shown disabled.
// Main thread.
class AppMenuCommands : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool clearQueueEnabled READ clearQueueEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool undoEnabled READ undoEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool settingsAvailable READ settingsAvailable CONSTANT)
    Q_PROPERTY(bool presetsAvailable READ presetsAvailable CONSTANT)
    Q_PROPERTY(bool historyAvailable READ historyAvailable CONSTANT)
public:
    AppMenuCommands(QueueModel &queue, MainRouter &router, QObject *parent = nullptr);

    // The queue shows, has items and is not running.
    bool clearQueueEnabled() const;
    // The queue shows and is not running, and this launch has a batch to undo.
    bool undoEnabled() const;
    bool settingsAvailable() const { return true; }
    bool presetsAvailable() const { return true; }
    bool historyAvailable() const { return true; }

    Q_INVOKABLE void clearQueue();
    // Opens the presets window, or brings it forward.
    Q_INVOKABLE void showPresets();
    // Shows the history in the main window, and the window forward.
    Q_INVOKABLE void showHistory();
    // Opens the settings window on a section ("about"), or as it was ("").
    Q_INVOKABLE void openSettings(const QString &section);
    // Takes back the newest batch of this launch; nothing during a run, while text is edited or while
    // the queue is covered.
    Q_INVOKABLE void undo();

    // Whether the focused item takes text (an undo then belongs to the text).
    static bool focusTakesText();
    // An action's shortcut (a key sequence's text or a standard key) as the menus show it;
    // empty for none.
    Q_INVOKABLE static QString shortcutText(const QVariant &shortcut);
    // Tells a menu bar's title that the pointer has left it. Qt Quick's menu bar stays in its
    // open-menus mode, with the title highlighted, when a menu closes (Escape, a click outside)
    // while the pointer rests on its title, and the next click on another title then only closes
    // that title's menu again; called as the menu is about to hide, the bar leaves that mode.
    Q_INVOKABLE static void releaseMenuBarItem(QObject *item);

Q_SIGNALS:
    void stateChanged();

private:
    QueueModel *m_queue;
    MainRouter *m_router;
};

// Whether text is being edited anywhere in the program: the focused item takes text. Main thread.
class TextEditingWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY isEditingChanged)
public:
    static TextEditingWatch &shared();
    explicit TextEditingWatch(QObject *parent = nullptr);
    bool isEditing() const { return m_editing; }

Q_SIGNALS:
    void isEditingChanged();

private:
    void update();
    bool m_editing = false;
};

} // namespace Tamble
