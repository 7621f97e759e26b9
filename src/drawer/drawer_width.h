#pragma once

#include "platform/user_defaults.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tamble {

// The width of the job drawer beside the file list: the one the user chose by dragging the
// divider, remembered in "tamble.inspectorWidth", and the one shown, which keeps the drawer
// between 260 and 560 points and leaves the file list 400 where the window allows. The stored
// value is kept as it is when it does not fit (widening the window shows more of it again); a drag
// only ever stores a width inside the limits of the moment.
class DrawerWidth : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double storedWidth READ storedWidth NOTIFY storedWidthChanged)

public:
    static constexpr const char *kKey = "tamble.inspectorWidth";
    static constexpr double kMinimum = 260;
    static constexpr double kMaximum = 560;
    static constexpr double kFilesReserve = 400; // kept for the file list before the maximum applies
    static constexpr double kDefault = 300;

    // Over the standard user defaults.
    explicit DrawerWidth(QObject *parent = nullptr);
    DrawerWidth(UserDefaults &defaults, QObject *parent = nullptr);

    // The width shown for a stored width in an available width.
    static double clamped(double stored, double available);

    double storedWidth() const;
    Q_INVOKABLE double clampedWidth(double stored, double available) const { return clamped(stored, available); }
    // A step of a divider drag: `translation` is the pointer's horizontal way since the drag began
    // (to the left is negative and widens the drawer), `displayed` the width shown when it began.
    Q_INVOKABLE void dragChanged(double translation, double available, double displayed);
    Q_INVOKABLE void dragEnded();
    // The divider's double click: back to the default width.
    Q_INVOKABLE void resetWidth();

Q_SIGNALS:
    void storedWidthChanged();

private:
    void store(double width);

    QPointer<UserDefaults> m_defaults;
    std::optional<double> m_dragOrigin;
};

} // namespace Tamble
