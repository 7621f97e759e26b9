#pragma once

#include "drawer/result_card_model.h"
#include "queue/queue_model.h"
#include "store/run_report.h"

#include <QObject>
#include <QQuickWindow>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// The floating result card: a small frameless window at the top right of the screen under the
// pointer, above other windows and without taking the focus, that announces a run which finished
// while the main window was not in front. It counts 5 s down and closes unless the pointer rests on
// it; further runs that finish meanwhile add to its sums, and its Undo takes all of them back. An
// unattended long run shows on it earlier, working. Half a second after a result is shown, a card
// that cannot be seen (closed already, never mapped, or hidden) hands the result on with
// `notificationWanted`. One per process; main thread.
class ResultCardPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tamble::ResultCardModel *model READ model CONSTANT)
public:
    static ResultCardPresenter &shared();
    static ResultCardPresenter *create(QQmlEngine *, QJSEngine *);
    explicit ResultCardPresenter(QObject *parent = nullptr);
    ~ResultCardPresenter() override;

    ResultCardModel *model() { return &m_model; }
    QQuickWindow *panel() const { return m_panel; }

    // The queue whose batches the card undoes and whose run it cancels (the shared one by default).
    void setQueue(QueueModel *queue) { m_queue = queue; }
    // The program's engine: the card is built in it, from the types its windows have loaded and
    // compiled already. Without one the card makes an engine of its own (see prepareEngine). The
    // card, prepared or shown, goes when the engine changes.
    void setEngine(QQmlEngine *engine);
    // Whether the application may act (onboarding completed); by default the stored flag.
    std::function<bool()> isReady;
    // Whether a compositor draws the screen, asked each time the card shows; by default the
    // desktop's answer (Compositing::runs).
    std::function<bool()> compositorRuns;
    // Whether the card's window is a clear one with the card's shadow and smooth corners in it,
    // rather than an opaque one cut to the card's shape.
    bool panelIsTranslucent() const { return m_panel && m_panelTranslucent; }
    // Called with the card's own engine before its first view loads (translations, appearance).
    std::function<void(QQmlEngine &)> prepareEngine;
    std::chrono::milliseconds countdown{5000};
    std::chrono::milliseconds visibilityCheckDelay{500};

    // Builds the card hidden, when there is none, so that the end of a run only fills it in and
    // shows it; nothing before onboarding is completed.
    void prepare();
    // A card built ahead and never shown goes (its run's result was seen in the window).
    void dropUnshown();
    // A finished run: added to the card, which shows and counts down anew.
    void present(const RunReport &report, const QString &presetName);
    // An unattended run about to start: the card shows it working.
    void beginWorking(int files, const std::optional<QString> &duration);
    void updateWorking(double fraction);
    // The run the card announced ended with its result shown elsewhere: a card still working goes,
    // a result on it stays.
    void endWorking();
    // The pointer entered or left the card: it holds while the pointer is on it.
    Q_INVOKABLE void setHovered(bool hovered);
    // Closes the card and forgets its batches.
    Q_INVOKABLE void dismiss();
    // Takes back every batch on the card, newest first; the count of the earliest batch that could
    // be taken back only in part, else none.
    std::optional<int> undoShownBatches();

    // The card's buttons.
    Q_INVOKABLE void undoFromCard();
    Q_INVOKABLE void cancelWorkingRun();
    Q_INVOKABLE void openOutput();
    Q_INVOKABLE void revealOutputs();
    Q_INVOKABLE void showQueue();

    // The countdown ran out: closes the card unless the pointer rests on it.
    void timerFired();
    // Hands the result on when the card cannot be seen.
    void notifyUnlessShown(const RunReport &report, const QString &presetName);

Q_SIGNALS:
    // The run-finished notification should announce the run.
    void notificationWanted(const Tamble::RunReport &report, const QString &presetName);
    // The file manager should show these files selected.
    void revealRequested(const QList<QUrl> &urls);
    // The outputs' default application should open this file.
    void openRequested(const QUrl &url);

private:
    bool ready() const;
    QueueModel *queue() const;
    QQmlEngine *engine();
    bool compositing() const;
    // The card's window, built and hidden, translucent where a compositor draws it; none when the
    // card could not be built.
    QQuickWindow *buildPanel(bool translucent);
    void dropPanel();
    void showPanel();
    void startCountdown();
    void place();

    QPointer<QQuickWindow> m_panel;
    QList<QPointer<QQuickWindow>> m_leavingPanels; // dropped, their deletion not yet done
    bool m_panelDrewFrame = false;
    bool m_panelTranslucent = false;
    QTimer m_dismissTimer;
    QList<QUuid> m_shownBatches;
    ResultCardModel m_model;
    QPointer<QueueModel> m_queue;
    QPointer<QQmlEngine> m_sharedEngine;
    std::unique_ptr<QQmlEngine> m_engine;
};

} // namespace Tamble
