#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tamble {

// The program's own line glyphs (resources/symbols), named as the screens name them ("plus",
// "eye", "chevron.up.chevron.down", ...).
namespace Symbols {
// The resource of a glyph; empty when the program has no glyph of that name.
QString resourcePath(const QString &name);
// An SVG resource drawn into `pixelSize`, keeping its aspect ratio, centred; with a tint every
// drawn pixel takes the tint's colour and keeps its coverage.
QImage render(const QString &resource, QSize pixelSize, std::optional<QColor> tint);
} // namespace Symbols

// One glyph in one colour, sized by a font as a character of that font would be. Glyphs of the
// same name, pixel size and colour in a window show one texture between them: a queue shows the
// same few glyphs on every row, and each painted on its own kept a picture and a texture of its own.
class SymbolGlyph : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Glyph)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

public:
    explicit SymbolGlyph(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    bool known() const { return !Symbols::resourcePath(m_name).isEmpty(); }

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void fontChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void updateImplicitSize();

    QString m_name;
    QColor m_color = Qt::black;
    QFont m_font;
};

// The brand glyph at the item's height (width from its aspect ratio): in its own colours, or
// entirely in `tint` when one is set.
class BrandMark : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)

public:
    explicit BrandMark(QQuickItem *parent = nullptr);
    static QSizeF naturalSize();

    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void tintChanged();

private:
    QColor m_tint;
};

// The application's icon (the window icon the shell sets) in a square of `size`, or the brand
// glyph at that size when the application has none.
class AppIconImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit AppIconImage(QQuickItem *parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sizeChanged();

private:
    qreal m_size = 64;
};

} // namespace Tamble
