#include "presets/views/presets_window_presenter.h"

#include "kit/window_placement.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "presets/presets_window_model.h"
#include "presets/views/draft_binding.h"
#include "presets/views/preset_list_actions.h"
#include "store/preset_store.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

namespace Tamble {

PresetsWindowPresenter &PresetsWindowPresenter::shared()
{
    static PresetsWindowPresenter *instance = new PresetsWindowPresenter(PresetsWindowModel::shared());
    return *instance;
}

PresetsWindowPresenter::PresetsWindowPresenter(PresetsWindowModel &model, QObject *parent)
    : QObject(parent), m_model(&model)
{
    // Done, and the alert's answers after a close request, close the window through the model.
    QPointer<PresetsWindowPresenter> self(this);
    model.setCloseWindow([self] {
        if (self)
            self->close();
    });
    connect(&model, &PresetsWindowModel::editorChanged, this, &PresetsWindowPresenter::editorChanged);
    connect(&model, &PresetsWindowModel::refusedChanged, this, &PresetsWindowPresenter::refusedChanged);
    // A save the file refused once the editor had left its preset is said in the window, brought
    // forward or opened again wherever the user is; a quit waiting on it is off.
    connect(&model, &PresetsWindowModel::saveRefusedElsewhere, this, [this] {
        if (m_holdingQuit)
            answerQuit(false);
        show();
    });
    connect(&model, &PresetsWindowModel::savingChanged, this, &PresetsWindowPresenter::settleQuit);
    connect(&model, &PresetsWindowModel::savingChanged, this, &PresetsWindowPresenter::noteQuitWait);
    m_quitWait.setSingleShot(true);
    connect(&m_quitWait, &QTimer::timeout, this, [this] {
        if (!m_holdingQuit || !m_model->isSaving())
            return;
        // A disk that does not answer does not keep the program from ending; the write is waited
        // for once more as the store closes.
        qCWarning(Log::app, "Quitting with a preset save the file has not answered");
        answerQuit(true);
    });
}

PresetsWindowPresenter::~PresetsWindowPresenter()
{
    delete m_window.data();
    m_model->setCloseWindow([] {});
}

void PresetsWindowPresenter::setEngine(QQmlEngine *engine)
{
    if (engine == m_engine)
        return;
    // A window lives and dies with the engine that built it.
    dropWindow();
    m_engine = engine;
}

void PresetsWindowPresenter::dropWindow()
{
    if (!m_window)
        return;
    QQuickWindow *window = m_window;
    m_window = nullptr;
    m_model->clear();
    delete window;
    Q_EMIT windowChanged();
}

void PresetsWindowPresenter::show()
{
    if (m_isReady && !m_isReady())
        return;
    if (m_window) {
        LarkmoorKit::WindowPlacement::moveToPreferredScreenIfNeeded(m_window);
        LarkmoorKit::WindowPlacement::bringForward(m_window);
        return;
    }
    if (!m_engine)
        return;

    // The views' helpers belong to the window and go with it.
    auto *actions = new PresetListActions(*m_model, m_model->store());
    auto *draft = new DraftBinding(*m_model);
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Presets/PresetsWindow.qml")));
    QObject *created = component.createWithInitialProperties({
        {QStringLiteral("presenter"), QVariant::fromValue(static_cast<QObject *>(this))},
        {QStringLiteral("windowModel"), QVariant::fromValue(static_cast<QObject *>(m_model))},
        {QStringLiteral("actions"), QVariant::fromValue(static_cast<QObject *>(actions))},
        {QStringLiteral("draft"), QVariant::fromValue(static_cast<QObject *>(draft))},
    });
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        qCWarning(Log::app, "Could not build the presets window: %s", qPrintable(component.errorString()));
        delete created;
        delete actions;
        delete draft;
        return;
    }
    actions->setParent(window);
    draft->setParent(window);
    m_window = window;
    LarkmoorKit::WindowPlacement::restoreFrame(window, QString::fromLatin1(kFrameAutosaveName), QSize(1320, 800));
    LarkmoorKit::WindowPlacement::bringForward(window);
    Q_EMIT windowChanged();
}

void PresetsWindowPresenter::close()
{
    if (!m_window)
        return;
    m_closingWithoutAsking = true;
    m_window->close();
    m_closingWithoutAsking = false;
    // A window that did not take the close (none shown yet) goes all the same.
    if (m_window)
        windowWillClose();
}

QString PresetsWindowPresenter::editorKey() const
{
    const auto &editor = m_model->editor();
    return editor ? editor->target.id.toString(QUuid::WithoutBraces) : QString();
}

QString PresetsWindowPresenter::unsavedTitle() const
{
    const auto &editor = m_model->editor();
    return localized("presets.unsaved.title %@", editor ? editor->draft.name : QString());
}

bool PresetsWindowPresenter::windowShouldClose()
{
    if (m_closingWithoutAsking || !m_model->hasUnsavedChanges())
        return true;
    m_model->setPending(PresetsWindowModel::Close{});
    return false;
}

void PresetsWindowPresenter::windowWillClose()
{
    if (!m_window)
        return;
    QQuickWindow *window = m_window;
    m_window = nullptr;
    m_model->clear();
    window->hide();
    // Not from inside the window's own close handling.
    window->deleteLater();
    Q_EMIT windowChanged();
    settleQuit();
}

QString PresetsWindowPresenter::refusedTitle() const
{
    return localized("presets.refused.title %@", m_model->refusedName());
}

bool PresetsWindowPresenter::askToQuit()
{
    // A save the file refused out of the editor's sight is seen before anything ends.
    if (m_model->hasRefused()) {
        answerQuit(false);
        show();
        return false;
    }
    if (m_model->isSaving()) {
        m_holdingQuit = true;
        m_quitWait.start(kQuitWaitForSavesMs);
        noteQuitWait();
        return false;
    }
    if (!m_window || windowShouldClose())
        return true;
    m_holdingQuit = true;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    return false;
}

void PresetsWindowPresenter::settleQuit()
{
    // Still waiting: for the file, or for the answer to the unsaved-changes question.
    if (!m_holdingQuit || m_model->isSaving() || (m_window && m_model->hasPending()))
        return;
    m_holdingQuit = false;
    m_quitWait.stop();
    const bool proceed = askToQuit();
    noteQuitWait();
    if (proceed)
        Q_EMIT quitAnswered(true);
}

void PresetsWindowPresenter::answerQuit(bool proceed)
{
    const bool held = std::exchange(m_holdingQuit, false);
    m_quitWait.stop();
    noteQuitWait();
    if (held)
        Q_EMIT quitAnswered(proceed);
}

bool PresetsWindowPresenter::quitWaitsForSaves() const
{
    return m_holdingQuit && m_model->isSaving();
}

void PresetsWindowPresenter::noteQuitWait()
{
    if (std::exchange(m_quitWaitSaid, quitWaitsForSaves()) != m_quitWaitSaid)
        Q_EMIT quitWaitChanged();
}

void PresetsWindowPresenter::done()
{
    if (m_model->hasUnsavedChanges())
        m_model->setPending(PresetsWindowModel::Close{});
    else
        close();
}

void PresetsWindowPresenter::answerUnsaved(const QString &answer)
{
    const auto move = m_model->pending();
    m_model->setPending(std::nullopt);
    const bool closing = move && std::holds_alternative<PresetsWindowModel::Close>(*move);
    if (!move || answer == u"cancel") {
        // Kept editing: a quit that waited on the answer is off. One that waited on a save and
        // then met the question about another move is asked again.
        if (closing)
            answerQuit(false);
        else
            settleQuit();
        return;
    }
    // A draft that was not stored stays open, with its edits and the reason; the move waits for
    // the file to take it, and a quit that waited on the answer is off when the file refuses it.
    if (answer == u"save") {
        QPointer<PresetsWindowModel> model(m_model);
        QPointer<PresetsWindowPresenter> self(this);
        m_model->save(
            [model, move = *move] {
                if (model)
                    model->perform(move);
            },
            [self, closing] {
                if (self && closing)
                    self->answerQuit(false);
            });
        settleQuit();
        return;
    }
    m_model->perform(*move);
    settleQuit();
}

void PresetsWindowPresenter::answerRefused(const QString &answer)
{
    if (answer == u"discard")
        m_model->discardRefused();
    else
        m_model->showRefused();
}

} // namespace Tamble
