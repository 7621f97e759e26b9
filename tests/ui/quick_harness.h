#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <memory>

class QAccessibleInterface;

namespace Tamble::Testing {

// A window with one QML item made from source that imports the UI kit, drawn by the software
// renderer so it can be read back offscreen.
class QuickHarness
{
public:
    // `body` is the QML of the root item (imports of QtQuick, Layouts and Tamble.UI are added).
    // `prepare` runs on the engine before the item is made (context properties, further modules).
    explicit QuickHarness(const QString &body, QSize size = QSize(480, 320),
                          const std::function<void(QQmlEngine &)> &prepare = {});
    ~QuickHarness();

    bool loaded() const { return m_root != nullptr; }
    QString errors() const { return m_errors; }
    QQuickItem *root() const { return m_root; }
    QQuickWindow &window() { return *m_window; }
    QQmlEngine &engine() { return m_engine; }

    // The item or object of that objectName below the root (the root itself included).
    QQuickItem *item(const QString &objectName) const;
    QVariant property(const QString &objectName, const char *name) const;
    QVariant rootProperty(const char *name) const { return m_root->property(name); }
    QColor color(const QString &objectName, const char *name = "color") const;

    // Draws the window and answers the picture.
    QImage grab();
    // The heap each of `count` items takes once drawn, in kB. The root's integer property
    // `countProperty` makes the items: set first to `warmUp` and back to 0, so that what the first
    // items set up once (the engine's types, the glyphs' textures) counts before. The items stay made.
    double heapKbPerItem(const char *countProperty, int warmUp, int count);
    // Moves the pointer over the centre of an item (or away, off the window).
    void hover(QQuickItem *item);
    void leave();
    void click(QQuickItem *item);
    void press(QQuickItem *item);
    void release(QQuickItem *item);

private:
    QPoint centre(QQuickItem *item) const;

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QString m_errors;
};

// The centre of an item in its window, once the layouts above it have placed it.
QPoint sceneCentre(QQuickItem *item);
// Types text into the window's focused item, one key at a time.
void typeText(QQuickWindow &window, const QString &text);
// Every item below `item` in the visual tree.
QList<QQuickItem *> descendants(QQuickItem *item);
// The name assistive technologies read for an item.
QString accessibleName(QQuickItem *item);
// What a screen reader is told of the item; null when it has no accessible form.
QAccessibleInterface *accessible(QQuickItem *item);
// The shown items below `item` that a screen reader meets as combo boxes.
QList<QQuickItem *> shownComboBoxes(QQuickItem *item);

} // namespace Tamble::Testing
