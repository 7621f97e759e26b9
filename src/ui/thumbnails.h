#pragma once

#include "pipelines/isolated_render.h"
#include "shared/input_kind.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tamble {

// The thumbnails shown so far and the files that gave none: a first-in first-out cache of 256
// images and a list of the last 256 failures. Main thread only; the queue empties both when it
// is cleared.
namespace ThumbnailCache {

inline constexpr qsizetype capacity = 256;

std::optional<QImage> image(const QUrl &url);
// Caches an image: a new URL goes to the end of the order (evicting the first stored past the
// capacity); a cached one gets its image replaced and keeps its place.
void store(const QImage &image, const QUrl &url);
void markFailed(const QUrl &url);
bool hasFailed(const QUrl &url);
// Empties the images, their order and the failures.
void clear();

} // namespace ThumbnailCache

using IsolatedRender::videoThumbnailTime;

// The pixel size asked for a square of `side` points on a screen of that scale (2 without one),
// the fraction dropped.
int thumbnailPixelSize(double side, std::optional<double> screenScale);

// Makes the thumbnail of a file, longest side at most `maxPixel`, off the main thread: images
// are decoded at that size (shrink-on-load), PDFs render their first page, videos give a picture
// from near their start (both in the render helper, under its limits), audio gives none.
std::optional<QImage> makeThumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop);

// Lets at most two thumbnails be made at a time in the whole program; further askers wait and
// are served strictly in the order they asked. Bookkeeping on the main thread, the making on
// threads of its own.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    using Maker = std::function<std::optional<QImage>(const QUrl &, InputKind, int, std::stop_token)>;
    using Done = std::function<void(std::optional<QImage>)>;

    explicit ThumbnailLoader(Maker maker = makeThumbnail, int slots = 2, QObject *parent = nullptr);
    ~ThumbnailLoader() override;
    static ThumbnailLoader &shared();

    // Asks for a thumbnail; `done` runs on the main thread with the image or none. An asker that
    // is stopped, or whose `context` is gone, gets no answer; stopped while it waits, it keeps its
    // turn and gives the slot straight on without anything being made.
    void thumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop, QObject *context, Done done);

    // While held, no new load starts: askers wait in their order, and start when it is let go (the
    // window holds the thumbnails while a batch is taken in and planned, until its plan is shown).
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // Stops every load and waits for the threads at most `msecs`: a load that cannot be stopped
    // is left behind rather than holding up the end of the program.
    bool shutDown(int msecs);

private:
    struct Ask
    {
        QUrl url;
        InputKind kind;
        int maxPixel;
        std::stop_token stop;
        QPointer<QObject> context;
        Done done;
    };
    void start(Ask ask);
    void release();
    void finish(const Ask &ask, std::optional<QImage> image);

    Maker m_maker;
    int m_slots;
    int m_inFlight = 0;
    bool m_held = false;
    std::deque<Ask> m_waiting;
    std::stop_source m_shutDown;
    QThreadPool m_pool;
};

// The thumbnail layer of a file's square: asks the cache, else the loader, once per URL, and
// draws it with rounded corners on a backing of its own, which shows where a picture is
// transparent: a picture fills the square (aspect kept, cropped); a PDF's first page stands whole
// in it, edged by a hairline, as a page. Gone before the answer arrives, it leaves nothing in the
// cache or among the failures.
class ThumbnailPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY kindChanged)
    Q_PROPERTY(qreal side READ side WRITE setSide NOTIFY sideChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(QColor backing READ backing WRITE setBacking NOTIFY coloursChanged)
    Q_PROPERTY(QColor edge READ edge WRITE setEdge NOTIFY coloursChanged)

public:
    explicit ThumbnailPicture(QQuickItem *parent = nullptr);
    ~ThumbnailPicture() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QString kindName() const;
    void setKindName(const QString &name);
    qreal side() const { return m_side; }
    void setSide(qreal side);
    bool hasImage() const { return !m_image.isNull(); }
    QColor backing() const { return m_backing; }
    void setBacking(const QColor &colour);
    QColor edge() const { return m_edge; }
    void setEdge(const QColor &colour);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void urlChanged();
    void kindChanged();
    void sideChanged();
    void imageChanged();
    void coloursChanged();

protected:
    void componentComplete() override;

private:
    void restart();
    void cancel();

    QUrl m_url;
    InputKind m_kind = InputKind::image;
    qreal m_side = 40;
    QColor m_backing = Qt::white;
    QColor m_edge = Qt::lightGray;
    QImage m_image;
    std::unique_ptr<std::stop_source> m_task;
};

} // namespace Tamble
