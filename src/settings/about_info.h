#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace Tamble {

// What the About pane shows of the program: its name, version and the maker's links. Main thread.
class AboutInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QVariantList links READ links CONSTANT)
public:
    static AboutInfo &shared();
    using QObject::QObject;

    // From the kit's configuration; "Tamble" and "tamble" before the kit is up.
    QString appName() const;
    QString slug() const;
    // The normalised marketing version.
    QString version() const;
    // Rows of {key, title (a catalog key), symbol, url}, in display order; the notices row only
    // when the acknowledgements file is installed.
    QVariantList links() const;

    // "tamble/Acknowledgements.txt" in the user's or the system's data folders; empty when none.
    static QString acknowledgementsPath();

    // Opens a link with the desktop's handler.
    Q_INVOKABLE void open(const QUrl &url) const;
    // The tipping page, counted by where it was opened from.
    Q_INVOKABLE void openTipJar(const QString &from) const;
    Q_INVOKABLE QString tipJarAddress() const;
};

} // namespace Tamble
