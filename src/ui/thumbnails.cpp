/*
 * Makes small pictures of files on worker threads and paints them in QML items, with a cache of
 * results and failures in front. An item looks in the cache, then among the failures, and
 * otherwise asks the shared loader, which hands the work to its pool within a fixed number of
 * slots. The answer comes back through the loader's event loop, so slot counts, waiting list and
 * cache need no lock. Cancelling goes through stop tokens, and a stopped load neither paints nor
 * marks its file as failed.
 */
#include "ui/thumbnails.h"

#include "pipelines/image/image_pipeline.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>
#include <mutex>

namespace Tamble {

namespace ThumbnailCache {

namespace {

// `order` holds the keys of `images` from first stored to last, so its front is the next to go;
// the two must change together.
struct Store
{
    QHash<QUrl, QImage> images;
    QList<QUrl> order;
    QList<QUrl> failed;
};

Store &cache()
{
    static Store store;
    return store;
}

} // namespace

std::optional<QImage> image(const QUrl &url)
{
    const auto found = cache().images.constFind(url);
    if (found == cache().images.cend())
        return std::nullopt;
    return *found;
}

void store(const QImage &image, const QUrl &url)
{
    Store &c = cache();
    // Only a new URL enters the order, as a second entry would later evict an image still in use.
    // The 257th new URL drops the first one stored.
    if (!c.images.contains(url)) {
        c.order.append(url);
        if (c.order.size() > capacity)
            c.images.remove(c.order.takeFirst());
    }
    c.images.insert(url, image);
}

void markFailed(const QUrl &url)
{
    Store &c = cache();
    if (c.failed.contains(url))
        return;
    // Oldest first: a failure pushed out by 256 newer ones may be tried again.
    c.failed.append(url);
    if (c.failed.size() > capacity)
        c.failed.removeFirst();
}

bool hasFailed(const QUrl &url)
{
    return cache().failed.contains(url);
}

void clear()
{
    cache() = {};
}

} // namespace ThumbnailCache

int thumbnailPixelSize(double side, std::optional<double> screenScale)
{
    // The conversion truncates: side 33 at scale 1.5 is 49.5 and gives 49; side 40 without a
    // screen gives 80.
    return int(side * screenScale.value_or(2.0));
}

std::optional<QImage> makeThumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop)
{
    if (!url.isLocalFile() || maxPixel < 1)
        return std::nullopt;
    switch (kind) {
    case InputKind::image: {
        auto image = ImagePipeline::thumbnail(url.toLocalFile(), maxPixel, stop);
        if (!image || image->isNull())
            return std::nullopt;
        return *image;
    }
    case InputKind::pdf:
    case InputKind::video:
        // Poppler and FFmpeg cannot be stopped and a hostile file can keep them busy for ever.
        return IsolatedRender::thumbnail(url, kind, maxPixel, stop);
    case InputKind::audio:
        return std::nullopt;
    }
    return std::nullopt;
}

ThumbnailLoader::ThumbnailLoader(Maker maker, int slots, QObject *parent)
    : QObject(parent), m_maker(std::move(maker)), m_slots(std::max(slots, 1))
{
    // The pool has as many threads as there are slots, at least one, so a started ask does not
    // queue a second time inside the pool.
    m_pool.setMaxThreadCount(m_slots);
}

ThumbnailLoader::~ThumbnailLoader()
{
    shutDown(2000);
}

bool ThumbnailLoader::shutDown(int msecs)
{
    // A stop request cannot be taken back: a load started after this runs with its token already
    // stopped.
    m_shutDown.request_stop();
    return m_pool.waitForDone(msecs);
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    // Lives as long as the program; its loads are stopped when the application goes, and waited
    // for only briefly.
    static ThumbnailLoader *const loader = [] {
        auto *created = new ThumbnailLoader;
        // The application object must exist by the first call, since the connection is made here
        // once.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, created,
                         [created] { created->shutDown(2000); });
        return created;
    }();
    return *loader;
}

void ThumbnailLoader::thumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop, QObject *context,
                                Done done)
{
    Ask ask{url, kind, maxPixel, std::move(stop), context, std::move(done)};
    // Unless held, a free slot means nobody is waiting, because release() and setHeld() refill
    // slots at once. A new ask therefore cannot overtake an older one.
    if (!m_held && m_inFlight < m_slots)
        start(std::move(ask));
    else
        m_waiting.push_back(std::move(ask));
}

void ThumbnailLoader::start(Ask ask)
{
    ++m_inFlight;
    if (ask.stop.stop_requested()) {
        // Its turn came after it was stopped: nothing is made, the slot goes on at once.
        release();
        finish(ask, std::nullopt);
        return;
    }
    // The worker and the queued answer share this one Ask, which therefore outlives both the call
    // and the load.
    auto shared = std::make_shared<Ask>(std::move(ask));
    m_pool.start([this, shared, shutDown = m_shutDown.get_token()] {
        // The load stops when its asker does or when the program goes.
        std::stop_source either;
        // Both callbacks are declared after `either` and so are destroyed before it. A token
        // already stopped fires its callback right here, before the maker runs.
        const std::stop_callback askerStopped(shared->stop, [&either] { either.request_stop(); });
        const std::stop_callback programEnds(shutDown, [&either] { either.request_stop(); });
        std::optional<QImage> image = m_maker(shared->url, shared->kind, shared->maxPixel, either.get_token());
        // Queued onto the loader's own thread, where the counters live; the call is dropped if the
        // loader has gone.
        QMetaObject::invokeMethod(
            this,
            [this, shared, image = std::move(image)]() mutable {
                // The slot is freed first, so the next in line starts before `done` runs, and
                // anything `done` asks for goes behind those waiting.
                release();
                finish(*shared, std::move(image));
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::release()
{
    --m_inFlight;
    if (m_held || m_waiting.empty())
        return;
    // Taken off the list before it starts, because start() comes back here when the ask is already
    // stopped. A row of stopped asks is thus passed over in one go until a live one takes the
    // slot.
    Ask next = std::move(m_waiting.front());
    m_waiting.pop_front();
    start(std::move(next));
}

void ThumbnailLoader::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    // Letting go fills every free slot: with two free and five waiting, two start and three wait
    // for release().
    while (!m_held && !m_waiting.empty() && m_inFlight < m_slots) {
        Ask next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(next));
    }
}

void ThumbnailLoader::finish(const Ask &ask, std::optional<QImage> image)
{
    // A stopped asker is gone or asks for something else now: it gets no answer at all.
    if (!ask.context || !ask.done || ask.stop.stop_requested())
        return;
    ask.done(std::move(image));
}

ThumbnailPicture::ThumbnailPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_side, m_side);
}

ThumbnailPicture::~ThumbnailPicture()
{
    cancel();
}

void ThumbnailPicture::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    // While QML is still assigning properties, kind and side may not be set yet;
    // componentComplete() makes the first request once they are.
    if (isComponentComplete())
        restart();
}

QString ThumbnailPicture::kindName() const
{
    return name(m_kind);
}

void ThumbnailPicture::setKindName(const QString &kindName)
{
    const auto kind = fromName<InputKind>(kindName);
    if (!kind || *kind == m_kind)
        return;
    m_kind = *kind;
    Q_EMIT kindChanged();
}

void ThumbnailPicture::setSide(qreal side)
{
    if (qFuzzyCompare(m_side, side))
        return;
    m_side = side;
    setImplicitSize(side, side);
    update();
    Q_EMIT sideChanged();
}

void ThumbnailPicture::setBacking(const QColor &colour)
{
    if (m_backing == colour)
        return;
    m_backing = colour;
    update();
    Q_EMIT coloursChanged();
}

void ThumbnailPicture::setEdge(const QColor &colour)
{
    if (m_edge == colour)
        return;
    m_edge = colour;
    update();
    Q_EMIT coloursChanged();
}

void ThumbnailPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    restart();
}

void ThumbnailPicture::cancel()
{
    // The loader holds a token of the same stop state, so the request still reaches it after the
    // source is dropped. A load already answered has cleared `m_task` itself.
    if (m_task) {
        m_task->request_stop();
        m_task.reset();
    }
}

void ThumbnailPicture::restart()
{
    // First of all, so that a late answer for the former URL cannot replace the new picture.
    cancel();
    if (m_url.isEmpty())
        return;
    if (const auto cached = ThumbnailCache::image(m_url)) {
        m_image = *cached;
        update();
        Q_EMIT imageChanged();
        return;
    }
    if (ThumbnailCache::hasFailed(m_url))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int maxPixel = thumbnailPixelSize(m_side, screen ? std::optional<double>(screen->devicePixelRatio()) : std::nullopt);
    m_task = std::make_unique<std::stop_source>();
    const QUrl url = m_url;
    // finish() checks the context and the token before calling back, so `this` is alive and still
    // wants this URL. An answer of none, as audio gives, counts as a failure and keeps the file
    // from being asked for again while it is listed.
    ThumbnailLoader::shared().thumbnail(m_url, m_kind, maxPixel, m_task->get_token(), this,
                                        [this, url](std::optional<QImage> image) {
                                            m_task.reset();
                                            if (!image) {
                                                ThumbnailCache::markFailed(url);
                                                return;
                                            }
                                            ThumbnailCache::store(*image, url);
                                            m_image = *image;
                                            update();
                                            Q_EMIT imageChanged();
                                        });
}

void ThumbnailPicture::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF square(0, 0, width(), height());
    QPainterPath rounded;
    rounded.addRoundedRect(square, 6, 6);
    painter->setClipPath(rounded);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(square, m_backing);
    QSizeF drawn = QSizeF(m_image.size());
    if (m_kind == InputKind::pdf) {
        // The whole page, so that it reads as one: cropped to the square, a page is mostly margin.
        drawn.scale(square.size(), Qt::KeepAspectRatio);
        // A 60 by 80 page in a square of 40 becomes 30 by 40 and stands 5 from the left.
        const QRectF page((square.width() - drawn.width()) / 2, (square.height() - drawn.height()) / 2, drawn.width(),
                          drawn.height());
        painter->drawImage(page, m_image);
        painter->setPen(QPen(m_edge, 1));
        painter->setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so that the line falls wholly inside the page.
        painter->drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    // Fill the square keeping the aspect ratio; what overflows is cut.
    drawn.scale(square.size(), Qt::KeepAspectRatioByExpanding);
    // An 80 by 40 picture in a square of 40 stays 80 wide and starts at -20: the clip cuts 20 from
    // either side.
    const QRectF target((square.width() - drawn.width()) / 2, (square.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter->drawImage(target, m_image);
}

} // namespace Tamble
