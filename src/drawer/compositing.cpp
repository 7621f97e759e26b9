/*
 * Talks to the window system where Qt's own calls do not reach: input regions, background fill,
 * minimised frames, lost windows and geometry answers. Most of it is raw xcb on Qt's own
 * connection, which x11Connection() hands out; off X11 it gives null and the callers give up or
 * report false, while Wayland is told apart by isWayland(). Requests are flushed at once, since
 * xcb would otherwise hold them in its buffer. Two native event filters watch the same connection:
 * one remakes windows destroyed by others, the other matches ConfigureNotify events to a request
 * by sequence number.
 */
#include "drawer/compositing.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QGuiApplication>
#include <QRect>
#include <QRegion>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace Tamble::Compositing {
namespace {

xcb_connection_t *x11Connection()
{
    // The platform name is checked first, so that the other platforms never get as far as asking
    // for the X11 interface.
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The X screen the program shows on: the one DISPLAY names (":0.1" is screen 1), else the first.
int x11Screen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // The search starts at the colon, so dots in a host name are skipped: "a.b:0.1" gives 1, while
    // "a.b:0" has no dot after the colon and gives 0. An unset DISPLAY gives 0 too.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"));
}

} // namespace

bool runs()
{
    if (isWayland())
        return true;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11Screen());
    // The 1 is only_if_exists: asking does not create the atom, and a name nobody has interned
    // comes back as XCB_ATOM_NONE. xcb replies are malloc'ed, hence std::free as the deleter. Each
    // reply call waits for the server, so runs() costs up to two round trips.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false; // nobody has ever asked for it: no compositor
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void takeInputOnlyIn(QWindow *window, const QRect &area)
{
    if (!window)
        return;
    if (isWayland()) {
        // Qt's mask is the surface's input region there.
        window->setMask(QRegion(area));
        return;
    }
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    // Qt's mask on X11 cuts what is drawn as well: the input shape alone is set here.
    const xcb_rectangle_t rectangle{qint16(area.x()), qint16(area.y()), quint16(area.width()), quint16(area.height())};
    // SO_SET replaces the input region of an earlier call instead of adding to it. The shape is of
    // kind INPUT, so the bounding shape, and with it what is drawn, stays as it was.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window->winId()), 0, 0, 1, &rectangle);
    xcb_flush(connection);
}

void fillOnResize(QWindow *window, const QColor &color)
{
    // handle() is tested before winId() is called, as winId() would create the native window of a
    // QWindow that has none yet.
    xcb_connection_t *connection = window && window->handle() ? x11Connection() : nullptr;
    if (!connection)
        return;
    // Opaque in a visual with alpha; the bits above a visual's depth are not looked at.
    const uint32_t values[] = {0xFF000000u | (color.rgb() & 0xFFFFFFu), XCB_GRAVITY_BIT_FORGET};
    // The server reads the values in the order of the mask's bits, lowest first: the pixel, then
    // the gravity. ForgetGravity is what makes it drop the old contents on a resize and paint the
    // background pixel.
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY,
                                 values);
    xcb_flush(connection);
}

bool setHiddenFrame(QWindow *window, const QRect &frame, const QMargins &margins)
{
    xcb_connection_t *connection = window && window->handle() ? x11Connection() : nullptr;
    if (!connection)
        return false;
    const auto id = xcb_window_t(window->winId());
    // The window manager reads the position by the window's gravity (ICCCM 4.1.2.3), set in its
    // WM_NORMAL_HINTS: with StaticGravity it is the window's own corner, else (NorthWest, the
    // default) the frame's.
    constexpr uint32_t kGravityGiven = 1u << 9;
    constexpr uint32_t kStaticGravity = 10;
    bool isStatic = false;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> hints(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                               nullptr),
        &std::free);
    // The reply is read as an array of 18 32-bit fields, so a shorter property or another format
    // is left unread and the default gravity holds. Field 0 holds the flags, field 17 the gravity.
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= int(18 * sizeof(uint32_t))) {
        const auto *fields = static_cast<const uint32_t *>(xcb_get_property_value(hints.get()));
        isStatic = (fields[0] & kGravityGiven) && fields[17] == kStaticGravity;
    }
    const QRect client = frame.marginsRemoved(margins);
    // Only the position depends on the gravity; the size sent is the client's in both cases. With
    // a frame at (100, 100) and margins of 5 on the left and 30 on top, StaticGravity sends (105,
    // 130), otherwise (100, 100) goes out.
    const QPoint at = isStatic ? client.topLeft() : frame.topLeft();
    const qreal ratio = window->devicePixelRatio();
    // Qt's units become device pixels: a client width of 400 at a ratio of 2 is sent as 800. X
    // refuses a width or height of 0, hence the minimum of 1. A negative position wraps in
    // uint32_t, and the server reads it back as signed.
    const uint32_t values[] = {uint32_t(qRound(at.x() * ratio)), uint32_t(qRound(at.y() * ratio)),
                               uint32_t(qMax(1, qRound(client.width() * ratio))),
                               uint32_t(qMax(1, qRound(client.height() * ratio)))};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection);
    return true;
}

bool sizeComesApartFromFrames()
{
    return !isWayland();
}

namespace {

// Sees the X events before Qt does and finds the top-level window whose X window is gone. The
// repair is queued and the event passed on, so Qt still handles it.
class DestroyedFromOutside final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client; masking it off leaves the type.
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        // A window Qt destroyed itself has no native window, or another one, by now.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->handle() || xcb_window_t(window->winId()) != gone)
                continue;
            QPointer<QWindow> lost = window;
            // After the event: the window is remade outside Qt's handling of its native events.
            QMetaObject::invokeMethod(
                window,
                [lost, gone] {
                    // Checked again, because the window may have been deleted, closed or remade
                    // between the event and this call.
                    if (!lost || !lost->handle() || xcb_window_t(lost->winId()) != gone)
                        return;
                    // Both are read before destroy(), which hides the window. A window that was
                    // hidden is left without a native one, as Qt creates it at the next show.
                    const bool shown = lost->isVisible();
                    const QRect place = lost->geometry();
                    lost->destroy();
                    if (!shown)
                        return;
                    lost->setGeometry(place);
                    lost->show();
                    lost->requestActivate();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void keepWindowsDestroyedFromOutside()
{
    static DestroyedFromOutside *installed = nullptr;
    // Off X11 nothing is installed and the pointer stays null. Once installed, the filter lives
    // until the program ends.
    if (installed || !x11Connection())
        return;
    installed = new DestroyedFromOutside;
    QCoreApplication::instance()->installNativeEventFilter(installed);
}

GeometryAnswers::GeometryAnswers(std::function<void(QSize, bool)> told)
    : m_told(std::move(told))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

GeometryAnswers::~GeometryAnswers()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool GeometryAnswers::awaitAnswer(QWindow *window)
{
    xcb_connection_t *connection = window && window->handle() ? x11Connection() : nullptr;
    if (!connection)
        return false;
    // The request is there for its sequence number, the mark that later events are compared with.
    // A new call replaces the mark of an earlier one; a call that returns false leaves it.
    const uint32_t noBorder = 0;
    const xcb_void_cookie_t request =
        xcb_configure_window(connection, xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_BORDER_WIDTH, &noBorder);
    xcb_flush(connection);
    m_window = window;
    m_windowId = quint32(window->winId());
    m_request = request.sequence;
    return true;
}

void GeometryAnswers::forget()
{
    // Without a request the filter ignores events until the next awaitAnswer(). Nothing else ends
    // the wait: an answer does not, so m_told may be called many times.
    m_request.reset();
}

bool GeometryAnswers::sentAfter(quint16 eventSequence, quint32 request)
{
    // Within half the 16-bit range, as every event is of a request this recent.
    return qint16(quint16(eventSequence - quint16(request))) >= 0;
}

bool GeometryAnswers::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_request || !m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY)
        return false;
    const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
    if (configure->window != m_windowId || !sentAfter(configure->sequence, *m_request))
        return false;
    // The event counts device pixels: at a ratio of 1.5, a width of 1500 is told as 1000. The top
    // bit of the response type is set on synthetic events.
    const double toWindow = 1.0 / m_window->devicePixelRatio();
    m_told(QSize(qRound(configure->width * toWindow), qRound(configure->height * toWindow)),
           (event->response_type & 0x80) != 0);
    // Qt takes the event as well.
    return false;
}

} // namespace Tamble::Compositing
