/*
 * Asks for a picture of a local file and paints it centred in the item. Each new URL first drops
 * the running load and the old picture, then starts another load if the file's type can be shown.
 * The task pointer marks the load in flight and doubles as the loading flag; the completion
 * callback goes on only if its task is still the current one.
 */
#include "mainwindow/quick_look_preview.h"

#include "platform/uniform_type.h"
#include "recipes/input_kinds.h"
#include "ui/thumbnails.h"

#include <QFileInfo>
#include <QPainter>

namespace Tamble {

QuickLookPreview::QuickLookPreview(QQuickItem *parent) : QQuickPaintedItem(parent) {}

QuickLookPreview::~QuickLookPreview()
{
    cancel();
}

void QuickLookPreview::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    load();
}

void QuickLookPreview::cancel()
{
    if (!m_task)
        return;
    // The stop must be requested while the source still exists; resetting it alone would leave the
    // loader uninformed.
    m_task->request_stop();
    m_task.reset();
    Q_EMIT loadingChanged();
}

void QuickLookPreview::load()
{
    cancel();
    if (!m_image.isNull()) {
        m_image = QImage();
        Q_EMIT imageChanged();
        update();
    }
    if (!m_url.isLocalFile())
        return;
    const auto type = UTType::fromFilenameExtension(QFileInfo(m_url.toLocalFile()).suffix());
    const std::optional<InputKind> kind = type ? classifyInputKind(*type) : std::nullopt;
    if (!kind || *kind == InputKind::audio)
        return;
    m_task = std::make_unique<std::stop_source>();
    ++m_loads;
    Q_EMIT loadingChanged();
    // Kept only to be compared in the callback, not dereferenced there, since its source may be
    // gone by then.
    const std::stop_source *task = m_task.get();
    ThumbnailLoader::shared().thumbnail(m_url, *kind, maxPixel, m_task->get_token(), this,
                                        [this, task](std::optional<QImage> image) {
                                            if (m_task.get() != task)
                                                return;
                                            // Cleared before the signals, so handlers already read
                                            // isLoading as false. A load without a picture ends
                                            // the same way and leaves the item empty.
                                            m_task.reset();
                                            if (image) {
                                                m_image = *image;
                                                Q_EMIT imageChanged();
                                                update();
                                            }
                                            Q_EMIT loadingChanged();
                                        });
}

void QuickLookPreview::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF size = m_image.size();
    // In a 400x400 item an 800x400 picture becomes 400x200 at y 100; a 100x50 one would also
    // become 400x200, so it goes back to 100x50 at (150, 175).
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    // Never drawn larger than the picture itself.
    if (size.width() > m_image.width())
        size = m_image.size();
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace Tamble
