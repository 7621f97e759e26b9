/*
 * Keeps one texture for each look in a window, counted by the nodes that show it. A node joins its
 * window's store when built, takes a texture when its look changes, and gives the old one back
 * then or when destroyed. The nodes own the store through shared pointers while the static table
 * holds weak ones, so the store ends with its last node.
 */
#include "ui/shared_textures.h"

#include <QHash>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <unordered_map>

namespace Tamble {

namespace {

struct LookHash
{
    // Hashes the same four values that equality compares, so equal looks find the same entry.
    size_t operator()(const TextureLook &look) const
    {
        return qHashMulti(0, look.what, look.pixels.width(), look.pixels.height(), look.color);
    }
};

} // namespace

// The shared textures of one window with how many nodes show each.
class SharedTextures
{
public:
    static std::shared_ptr<SharedTextures> of(const QQuickWindow *window, bool make)
    {
        // Windows may render on different threads and share this table. The lock covers the table
        // alone: a store's entries are reached without it, each on its window's own render thread.
        QMutexLocker lock(&s_mutex);
        const auto slot = s_windows.find(window);
        std::shared_ptr<SharedTextures> textures = slot != s_windows.end() ? slot->lock() : nullptr;
        if (!textures && make) {
            textures = std::make_shared<SharedTextures>();
            s_windows.insert(window, textures);
        } else if (!textures && slot != s_windows.end()) {
            // The last node has gone, and its expired slot would otherwise stay in the table.
            s_windows.erase(slot);
        }
        return textures;
    }

    QSGTexture *take(const TextureLook &look, QQuickWindow *window, const std::function<QImage()> &draw)
    {
        // An unknown look gets an empty entry with no users here, filled just below.
        Entry &entry = m_entries[look];
        if (!entry.texture) {
            // A texture of its own: the scene graph's atlas, made as wide as the window, would
            // weigh more than the few dozen small pictures a window shows.
            entry.texture.reset(window->createTextureFromImage(draw()));
        }
        ++entry.users;
        return entry.texture.get();
    }

    void give(const TextureLook &look)
    {
        const auto it = m_entries.find(look);
        // With two nodes on one look, the first call leaves users at 1 and the second reaches 0,
        // which frees the texture.
        if (it != m_entries.end() && --it->second.users == 0)
            m_entries.erase(it);
    }

    int count() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        std::unique_ptr<QSGTexture> texture;
        int users = 0;
    };
    std::unordered_map<TextureLook, Entry, LookHash> m_entries;

    static inline QMutex s_mutex;
    static inline QHash<const QQuickWindow *, std::weak_ptr<SharedTextures>> s_windows;
};

SharedTextureNode::SharedTextureNode(QQuickWindow *window)
    : m_window(window), m_image(window->createImageNode()), m_textures(SharedTextures::of(window, true))
{
    // The store deletes the texture: other nodes may still show it when this one goes.
    m_image->setOwnsTexture(false);
    m_image->setFiltering(QSGTexture::Linear);
    appendChildNode(m_image);
}

SharedTextureNode::~SharedTextureNode()
{
    // The image node goes before the texture it shows can.
    removeChildNode(m_image);
    delete m_image;
    if (m_look)
        m_textures->give(*m_look);
}

void SharedTextureNode::show(const TextureLook &look, const QRectF &rect, const std::function<QImage()> &draw)
{
    // An empty m_look differs from every look, so the first call takes a texture. Later calls with
    // the same look only move the rectangle.
    if (m_look != look) {
        QSGTexture *texture = m_textures->take(look, m_window, draw);
        if (m_look)
            m_textures->give(*m_look);
        m_look = look;
        m_image->setTexture(texture);
    }
    m_image->setRect(rect);
}

int SharedTextureNode::textureCount(const QQuickWindow *window)
{
    const std::shared_ptr<SharedTextures> textures = SharedTextures::of(window, false);
    return textures ? textures->count() : 0;
}

} // namespace Tamble
