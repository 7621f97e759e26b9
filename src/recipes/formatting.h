#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Short texts for byte counts, size changes, durations and dates, always in the language chosen in
// the settings (not the system's), read afresh on every call.
namespace Tamble {

QString formatByteCount(qint64 bytes);
// "+" or "-" and the byte count of the difference; none when the counts are equal.
std::optional<QString> formatByteDelta(qint64 from, qint64 to);
// How much smaller `output` is than `original`, as a whole percentage; none unless it is smaller.
std::optional<QString> formatSavingsPercent(qint64 original, qint64 output);
// How much larger `output` is than `original`, as a whole percentage; none unless it is larger.
std::optional<QString> formatGrowthPercent(qint64 original, qint64 output);
// A fraction as a whole percentage in the interface language ("42 %", "%42").
QString formatWholePercent(double fraction);
// The same in a locale of the system's naming ("de_DE"), not the interface language; clamped to
// 0...1, not a number reads 0.
QString formatWholePercentInLocale(double fraction, const QString &localeName);
// Seconds below a minute to the second, longer spans to the minute: "59s", "1h 2m".
QString formatDuration(double seconds);
// "About" and the duration; empty when the duration is.
QString aboutDuration(double seconds);
// "Today", "Yesterday", "3 days ago" within the last week, else the abbreviated date.
QString formatRelativeDay(const QDateTime &date, const QDateTime &reference);
// A named relative time within the last seven days (or any time after the reference), else the
// abbreviated date.
QString formatRecentDate(const QDateTime &date, const QDateTime &reference);

} // namespace Tamble
