#pragma once

#include <QImage>
#include <QRectF>
#include <QSGNode>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;
class QSGImageNode;

namespace Tamble {

// What a shared picture shows: a drawing named by `what`, at a pixel size, in a colour (0 for a
// drawing in its own colours). Two pictures of the same look are the same picture.
struct TextureLook
{
    QString what;
    QSize pixels;
    QRgb color = 0;

    friend bool operator==(const TextureLook &, const TextureLook &) = default;
};

class SharedTextures;

// A picture on screen whose texture is shared with every other node of the same look in the
// window: a list repeats the same few glyphs and icons on every row, and each painted on its own
// kept a picture and a texture of its own. The texture is made the first time a node of the
// window shows its look, and goes with the last node showing it. Made, changed and destroyed on
// the thread that renders the window, as every node is.
class SharedTextureNode : public QSGNode
{
public:
    explicit SharedTextureNode(QQuickWindow *window);
    ~SharedTextureNode() override;

    // Shows `look` in `rect` (item coordinates); `draw` makes its picture when the window has none.
    void show(const TextureLook &look, const QRectF &rect, const std::function<QImage()> &draw);

    // How many shared textures the window holds now. Read on the thread that renders the window,
    // or while it does not render.
    static int textureCount(const QQuickWindow *window);

private:
    QQuickWindow *m_window;
    QSGImageNode *m_image;
    std::shared_ptr<SharedTextures> m_textures;
    std::optional<TextureLook> m_look;
};

} // namespace Tamble
