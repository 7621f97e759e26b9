#pragma once

#include "shared/input_kind.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <stop_token>

namespace Tamble {

// A large preview of one file inside a view: an image, a PDF's first page or a picture from near
// a video's start, drawn whole (aspect kept) in the item, made by the thumbnail machinery. A
// changed URL replaces the picture in the same item; the same URL again changes nothing. A file
// that gives no picture (sound, a missing file) leaves the item empty: `hasImage` tells.
class QuickLookPreview : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(int loads READ loads NOTIFY loadingChanged)

public:
    // The longest side asked of the picture, in pixels.
    static constexpr int maxPixel = 2048;

    explicit QuickLookPreview(QQuickItem *parent = nullptr);
    ~QuickLookPreview() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool hasImage() const { return !m_image.isNull(); }
    bool isLoading() const { return m_task != nullptr; }
    // How many pictures were asked for so far.
    int loads() const { return m_loads; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void urlChanged();
    void imageChanged();
    void loadingChanged();

private:
    void load();
    void cancel();

    QUrl m_url;
    QImage m_image;
    std::unique_ptr<std::stop_source> m_task;
    int m_loads = 0;
};

} // namespace Tamble
