#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// The fonts every window sets its text in. Each token is the system font at one text style's
// size, optionally with a weight, the monospaced design or digits of equal width; views name a
// token, never a size. Sizes follow the system's body font.
class Typography : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont display READ displayFont CONSTANT)
    Q_PROPERTY(QFont title READ titleFont CONSTANT)
    Q_PROPERTY(QFont brandTitle READ brandTitleFont CONSTANT)
    Q_PROPERTY(QFont brandTagline READ brandTaglineFont CONSTANT)
    Q_PROPERTY(QFont headline READ headlineFont CONSTANT)
    Q_PROPERTY(QFont body READ bodyFont CONSTANT)
    Q_PROPERTY(QFont bodyStrong READ bodyStrongFont CONSTANT)
    Q_PROPERTY(QFont numeric READ numericFont CONSTANT)
    Q_PROPERTY(QFont detail READ detailFont CONSTANT)
    Q_PROPERTY(QFont eyebrow READ eyebrowFont CONSTANT)
    Q_PROPERTY(QFont largeGlyph READ largeGlyphFont CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMediumFont CONSTANT)
    Q_PROPERTY(QFont monoDetail READ monoDetailFont CONSTANT)
    Q_PROPERTY(QFont monoBody READ monoBodyFont CONSTANT)

public:
    enum class TextStyle { largeTitle, title2, title3, headline, body, subheadline, caption2 };

    static Typography &shared();
    static Typography *create(QQmlEngine *, QJSEngine *);

    // The system font at a text style's size and weight, default design.
    static QFont style(TextStyle textStyle);
    static QFont style(TextStyle textStyle, QFont::Weight weight);
    // The monospaced system font at a text style's size.
    static QFont mono(TextStyle textStyle);
    // The font with digits of equal advance: itself when its digits already are, else the
    // monospaced system font at the same size and weight.
    static QFont withMonospacedDigits(const QFont &font);

    // Loads the faces the main window's first screen sets its text in (its styles and the program's
    // font, which the menu bar takes) with their shaping tables, by measuring a line in each. Main
    // thread.
    static void loadFirstScreenFaces();

    static const QFont &display();
    static const QFont &title();
    static const QFont &brandTitle();
    static const QFont &brandTagline();
    static const QFont &headline();
    static const QFont &body();
    static const QFont &bodyStrong();
    static const QFont &numeric();
    static const QFont &detail();
    static const QFont &eyebrow();
    static const QFont &largeGlyph();
    static const QFont &bodyMedium();
    static const QFont &monoDetail();
    static const QFont &monoBody();

    QFont displayFont() const { return display(); }
    QFont titleFont() const { return title(); }
    QFont brandTitleFont() const { return brandTitle(); }
    QFont brandTaglineFont() const { return brandTagline(); }
    QFont headlineFont() const { return headline(); }
    QFont bodyFont() const { return body(); }
    QFont bodyStrongFont() const { return bodyStrong(); }
    QFont numericFont() const { return numeric(); }
    QFont detailFont() const { return detail(); }
    QFont eyebrowFont() const { return eyebrow(); }
    QFont largeGlyphFont() const { return largeGlyph(); }
    QFont bodyMediumFont() const { return bodyMedium(); }
    QFont monoDetailFont() const { return monoDetail(); }
    QFont monoBodyFont() const { return monoBody(); }

private:
    Typography() = default;
};

} // namespace Tamble
