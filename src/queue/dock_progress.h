#pragma once

#include <QObject>

#include <optional>

namespace Tamble {

// The one progress bar of the application's launcher entry: a fraction, or no bar. The queue
// writes it during long runs; the application draws it where the desktop shows one (a launcher
// entry's progress). Main thread only.
class DockProgress : public QObject
{
    Q_OBJECT
public:
    static DockProgress &shared();

    std::optional<double> fraction() const { return m_fraction; }
    void setFraction(std::optional<double> fraction) { m_fraction = fraction; }
    // Draws the current fraction (0 without one).
    void refresh();
    // Removes the bar, when there is one.
    void clear();

Q_SIGNALS:
    void refreshed(double fraction);
    void cleared();

private:
    std::optional<double> m_fraction;
};

} // namespace Tamble
