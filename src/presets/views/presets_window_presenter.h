#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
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

    // The window's close button or Esc: false holds the window open and asks about unsaved edits.
    Q_INVOKABLE bool windowShouldClose();
    // The window has closed.
    Q_INVOKABLE void windowWillClose();
    // The editor's Done: closes the window, or asks first when edits are unsaved.
    Q_INVOKABLE void done();
    // The unsaved-changes alert's answers: "save", "discard" or "cancel".
    Q_INVOKABLE void answerUnsaved(const QString &answer);

Q_SIGNALS:
    void editorChanged();
    void windowChanged();

private:
    void dropWindow();

    PresetsWindowModel *m_model;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::function<bool()> m_isReady;
    bool m_closingWithoutAsking = false;
};

} // namespace Tamble
