#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;


namespace Tamble {

class DraftBinding;
class PresetListActions;
class PresetsWindowModel;

// Opens the one presets window, brings it forward when it is open already, guards its unsaved
// edits when it is closed, and answers the unsaved-changes alert. The window's views come from
// the engine it is given; each opening builds them anew, while the window model lives on. Main
// thread.
class PresetsWindowPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the presets window's presenter")
    // Changes whenever another preset (or a new one) opens in the editor: the editor view is
    // rebuilt then, with fresh state.
    Q_PROPERTY(QString editorKey READ editorKey NOTIFY editorChanged)
    Q_PROPERTY(QString unsavedTitle READ unsavedTitle NOTIFY editorChanged)
    Q_PROPERTY(QString refusedTitle READ refusedTitle NOTIFY refusedChanged)
    Q_PROPERTY(bool quitWaitsForSaves READ quitWaitsForSaves NOTIFY quitWaitChanged)

public:
    static constexpr const char *kFrameAutosaveName = "TamblePresets.v2";

    // The program's presenter, over the shared window model; never released.
    static PresetsWindowPresenter &shared();

    explicit PresetsWindowPresenter(PresetsWindowModel &model, QObject *parent = nullptr);
    ~PresetsWindowPresenter() override;

    // The engine the window is built in; none drops an open window at once, without asking.
    void setEngine(QQmlEngine *engine);
    // Whether the program may open its windows (onboarding completed); without it, always.
    void setReadiness(std::function<bool()> isReady) { m_isReady = std::move(isReady); }

    // Opens the window, or brings the open one forward; nothing before the program is ready.
    void show();
    // Closes an open window without asking: unsaved edits are dropped.
    void close();
    QQuickWindow *window() const { return m_window; }
    PresetsWindowModel &model() const { return *m_model; }

    QString editorKey() const;
    QString unsavedTitle() const;
    QString refusedTitle() const;

    // Whether the program may end now as far as this window goes: true without a window, unsaved
    // edits or saves on their way. Otherwise the window asks about its unsaved edits, or waits for
    // the file's answer to its saves, and `quitAnswered` follows: true once the window has closed
    // and its saves are written, false when the user kept editing or the file refused a save
    // (which the window then shows).
    bool askToQuit();
    // Whether a quit waits for saves still on their way to the file (said in the main window).
    bool quitWaitsForSaves() const;

    // The window's close button or Esc: false holds the window open and asks about unsaved edits.
    Q_INVOKABLE bool windowShouldClose();
    // The window has closed.
    Q_INVOKABLE void windowWillClose();
    // The editor's Done: closes the window, or asks first when edits are unsaved.
    Q_INVOKABLE void done();
    // The unsaved-changes alert's answers: "save", "discard" or "cancel".
    Q_INVOKABLE void answerUnsaved(const QString &answer);
    // The refused-save alert's answers: "show" (the preset opens with the edits back) or "discard".
    Q_INVOKABLE void answerRefused(const QString &answer);

Q_SIGNALS:
    void editorChanged();
    void windowChanged();
    void refusedChanged();
    void quitAnswered(bool proceed);
    void quitWaitChanged();

private:
    void dropWindow();
    // Goes on with a quit the window holds, once what held it is answered.
    void settleQuit();
    void answerQuit(bool proceed);
    void noteQuitWait();

    PresetsWindowModel *m_model;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::function<bool()> m_isReady;
    bool m_closingWithoutAsking = false;
    // A quit waits on the window: on its unsaved-changes question, or on saves on their way.
    bool m_holdingQuit = false;
    // How long a quit waits for the file to answer a save (its own wait for a lock is 10 s).
    static constexpr int kQuitWaitForSavesMs = 30000;
    QTimer m_quitWait;
    bool m_quitWaitSaid = false;
};

} // namespace Tamble
