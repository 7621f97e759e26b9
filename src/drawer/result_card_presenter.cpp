#include "drawer/result_card_presenter.h"

#include "drawer/compositing.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/window_requests.h"
#include "ui/ui_kit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>

namespace Tamble {
namespace {

// Where the card lies in a clear window of `size`: inside the room left for its shadow, 20 at
// the sides, 12 above and 28 below.
QRect cardArea(QSize size)
{
    return QRect(20, 12, size.width() - 40, size.height() - 40);
}

} // namespace

ResultCardPresenter &ResultCardPresenter::shared()
{
    static ResultCardPresenter *presenter = new ResultCardPresenter;
    return *presenter;
}

ResultCardPresenter *ResultCardPresenter::create(QQmlEngine *, QJSEngine *)
{
    ResultCardPresenter *presenter = &shared();
    QQmlEngine::setObjectOwnership(presenter, QQmlEngine::CppOwnership);
    return presenter;
}

ResultCardPresenter::ResultCardPresenter(QObject *parent)
    : QObject(parent)
{
    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &ResultCardPresenter::timerFired);
}

ResultCardPresenter::~ResultCardPresenter()
{
    delete m_panel.data();
    for (const QPointer<QQuickWindow> &panel : std::as_const(m_leavingPanels))
        delete panel.data();
}

void ResultCardPresenter::setEngine(QQmlEngine *engine)
{
    if (engine == m_sharedEngine)
        return;
    dismiss();
    // The cards' items belong to the engine that made them, and go before it does, also those whose
    // deletion still waits for the event loop.
    for (const QPointer<QQuickWindow> &panel : std::exchange(m_leavingPanels, {}))
        delete panel.data();
    m_sharedEngine = engine;
}

QQmlEngine *ResultCardPresenter::engine()
{
    if (m_sharedEngine)
        return m_sharedEngine;
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        UiKit::install(*m_engine);
        if (prepareEngine)
            prepareEngine(*m_engine);
    }
    return m_engine.get();
}

bool ResultCardPresenter::ready() const
{
    if (isReady)
        return isReady();
    return UserDefaults::standard().boolValue(QString::fromLatin1(kOnboardingCompletedKey), false);
}

QueueModel *ResultCardPresenter::queue() const
{
    return m_queue ? m_queue.data() : &QueueModel::shared();
}

void ResultCardPresenter::present(const RunReport &report, const QString &presetName)
{
    if (!ready())
        return;
    if (!m_shownBatches.contains(report.batchID))
        m_shownBatches.append(report.batchID);
    m_model.add(report, presetName);
    showPanel();
    startCountdown();
    QPointer<ResultCardPresenter> self(this);
    QTimer::singleShot(visibilityCheckDelay, this, [self, report, presetName] {
        if (self)
            self->notifyUnlessShown(report, presetName);
    });
}

bool ResultCardPresenter::compositing() const
{
    return compositorRuns ? compositorRuns() : Compositing::runs();
}

void ResultCardPresenter::prepare()
{
    if (!m_panel && ready())
        buildPanel(compositing());
}

void ResultCardPresenter::dropUnshown()
{
    if (m_panel && !m_panel->isVisible())
        dropPanel();
}

void ResultCardPresenter::beginWorking(int files, const std::optional<QString> &duration)
{
    if (!ready())
        return;
    m_dismissTimer.stop();
    m_model.setWorking(ResultCardModel::Working{files, duration, 0});
    showPanel();
}

void ResultCardPresenter::updateWorking(double fraction)
{
    m_model.raiseWorkingFraction(fraction);
}

void ResultCardPresenter::endWorking()
{
    if (m_model.isWorking())
        dismiss();
}

void ResultCardPresenter::setHovered(bool hovered)
{
    m_model.setHovered(hovered);
    if (m_model.isWorking() || !m_panel || !m_panel->isVisible())
        return;
    if (hovered) {
        m_dismissTimer.stop();
        m_model.setCountdownStartedAt(std::nullopt);
    } else {
        startCountdown();
    }
}

void ResultCardPresenter::startCountdown()
{
    m_model.setCountdownStartedAt(QDateTime::currentDateTimeUtc());
    m_dismissTimer.start(countdown);
}

void ResultCardPresenter::timerFired()
{
    if (m_model.isHovered())
        startCountdown();
    else
        dismiss();
}

void ResultCardPresenter::dismiss()
{
    m_dismissTimer.stop();
    dropPanel();
    m_shownBatches.clear();
    m_model.reset();
}

void ResultCardPresenter::dropPanel()
{
    if (!m_panel)
        return;
    // Later: a button of the card itself may be what dropped it.
    m_panel->hide();
    m_panel->deleteLater();
    m_leavingPanels.removeAll(nullptr);
    m_leavingPanels.append(m_panel);
    m_panel = nullptr;
}

std::optional<int> ResultCardPresenter::undoShownBatches()
{
    std::optional<int> partial;
    for (auto it = m_shownBatches.crbegin(); it != m_shownBatches.crend(); ++it) {
        const QueueModel::UndoOutcome outcome = queue()->undo(*it);
        if (outcome.kind == QueueModel::UndoOutcome::Kind::partial)
            partial = outcome.trashed;
    }
    return partial;
}

void ResultCardPresenter::undoFromCard()
{
    const std::optional<int> partial = undoShownBatches();
    dismiss();
    // The queue's notice says what could not be taken back, or that a run had already left the
    // history and nothing was.
    if (partial || queue()->undoNotice())
        WindowRequests::shared().presentMainWindow();
}

void ResultCardPresenter::cancelWorkingRun()
{
    if (queue()->runTask())
        queue()->cancelRun();
}

void ResultCardPresenter::openOutput()
{
    if (m_model.outputs().size() == 1)
        Q_EMIT openRequested(m_model.outputs().first());
    dismiss();
}

void ResultCardPresenter::revealOutputs()
{
    if (!m_model.outputs().isEmpty())
        Q_EMIT revealRequested(m_model.outputs());
    dismiss();
}

void ResultCardPresenter::showQueue()
{
    WindowRequests::shared().presentMainWindow();
}

void ResultCardPresenter::notifyUnlessShown(const RunReport &report, const QString &presetName)
{
    // A card that is mapped but never drew (a renderer that cannot draw into its window) shows
    // nothing: it counts as unseen.
    if (m_panel && m_panel->isVisible() && m_panel->isExposed() && m_panelDrewFrame)
        return;
    Q_EMIT notificationWanted(report, presetName);
}

void ResultCardPresenter::showPanel()
{
    // Decided as the card shows: a compositor may have started or stopped since it was built. A
    // card already on screen stays as it is.
    const bool translucent = compositing();
    if (m_panel && !m_panel->isVisible() && m_panelTranslucent != translucent)
        dropPanel();
    if (!m_panel && !buildPanel(translucent))
        return;
    place();
    m_panel->show();
    m_panel->raise();
}

QQuickWindow *ResultCardPresenter::buildPanel(bool translucent)
{
    QQmlComponent component(engine(), QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Drawer/ResultCardView.qml")));
    auto *card = qobject_cast<QQuickItem *>(component.beginCreate(engine()->rootContext()));
    if (!card) {
        // Without a card the notification stands in for it.
        qWarning("Result card could not be built: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    card->setProperty("presenter", QVariant::fromValue<QObject *>(this));
    card->setProperty("floating", translucent);
    component.completeCreate();

    auto *window = new QQuickWindow;
    window->setObjectName(QStringLiteral("result.panel"));
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    if (translucent) {
        // A clear window with an alpha channel, the card drawn in it with its shadow and smooth
        // corners, which the compositor lays over what lies beneath.
        QSurfaceFormat format = window->format();
        format.setAlphaBufferSize(8);
        window->setFormat(format);
    }
    // Without a compositor a clear margin would be black: the window is opaque then, cut to the
    // card's rounded shape and painted in the card's colour where the shape leaves it.
    window->setColor(card->property("edgeColor").value<QColor>());
    card->setParentItem(window->contentItem());
    card->setParent(window);
    m_panelDrewFrame = false;
    m_panelTranslucent = translucent;
    connect(window, &QQuickWindow::frameSwapped, this, [this, window] {
        if (window == m_panel)
            m_panelDrewFrame = true;
    });
    // The window follows the card's size, anchored by its top right corner.
    auto fit = [window, card, translucent, this] {
        const QSize size(qCeil(card->implicitWidth()), qCeil(card->implicitHeight()));
        window->resize(size);
        card->setSize(size);
        if (translucent) {
            // Only the card takes the pointer, not its shadow.
            if (window->handle())
                Compositing::takeInputOnlyIn(window, cardArea(size));
        } else {
            const qreal radius = card->property("cornerRadius").toReal();
            QPainterPath shape;
            shape.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
            window->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        if (window == m_panel)
            place();
    };
    connect(card, &QQuickItem::implicitWidthChanged, window, fit);
    connect(card, &QQuickItem::implicitHeightChanged, window, fit);
    if (translucent) {
        // The input shape needs the window's own X window, made when it is first shown.
        connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
            if (visible)
                Compositing::takeInputOnlyIn(window, cardArea(window->size()));
        });
    }
    m_panel = window;
    fit();
    return window;
}

void ResultCardPresenter::place()
{
    if (!m_panel)
        return;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The card stands 16 from the right and the top of the screen's free area; a clear window
    // reaches past it by the room for the card's shadow (20 at the right, 12 above).
    const QRect area = screen->availableGeometry();
    const int right = m_panelTranslucent ? 20 : 0;
    const int top = m_panelTranslucent ? 12 : 0;
    m_panel->setPosition(area.right() + 1 - m_panel->width() - 16 + right, area.top() + 16 - top);
}

} // namespace Tamble
