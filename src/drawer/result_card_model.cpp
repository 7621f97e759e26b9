/*
 * Adds finished runs into running totals and derives from them the strings, flags and ratios that
 * the card's bindings read. A change that takes effect emits the one changed() signal, which
 * notifies all the properties, so the derived texts are cached nowhere and are worked out again at
 * each read. The totals grow until reset() clears them, while the working state is replaced rather
 * than summed.
 */
#include "drawer/result_card_model.h"

#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "recipes/formatting.h"
#include "platform/localized_count.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Tamble {

void ResultCardModel::add(const RunReport &report, const QString &presetName)
{
    m_working.reset();
    m_converted += report.converted;
    // A report's skipped files include its failures: the card tells them apart.
    m_skipped += std::max(report.skipped - report.failed, 0);
    m_failed += report.failed;
    m_sourceBytes += report.sourceBytes;
    m_outputBytes += report.outputBytes;
    m_outputs += report.outputs;
    // The latest run's name replaces the earlier one, although the sums cover both runs.
    m_presetName = presetName;
    // A short run keeps the duration of a long one shown before it.
    if (report.elapsed && *report.elapsed >= 20)
        m_elapsed = formatDuration(*report.elapsed);
    // Stays set once any run converted a file: a later run that converted nothing must not take
    // Undo away from the earlier one.
    m_canUndo = m_canUndo || report.converted > 0;
    Q_EMIT changed();
}

void ResultCardModel::reset()
{
    m_converted = m_skipped = m_failed = 0;
    m_sourceBytes = m_outputBytes = 0;
    m_presetName.clear();
    m_outputs.clear();
    m_elapsed.reset();
    m_canUndo = false;
    // A hover left set would make the presenter restart its countdown instead of closing the next
    // card.
    m_hovered = false;
    m_countdownStartedAt.reset();
    m_working.reset();
    Q_EMIT changed();
}

void ResultCardModel::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Q_EMIT changed();
}

void ResultCardModel::setCountdownStartedAt(const std::optional<QDateTime> &at)
{
    m_countdownStartedAt = at;
    Q_EMIT changed();
}

void ResultCardModel::setWorking(const std::optional<Working> &working)
{
    if (m_working == working)
        return;
    m_working = working;
    Q_EMIT changed();
}

void ResultCardModel::raiseWorkingFraction(double fraction)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // away too. From 0.4, a 0.3 is dropped and a 1.7 is stored as 1.0.
    if (!m_working || !(fraction > m_working->fraction))
        return;
    m_working->fraction = std::min(fraction, 1.0);
    Q_EMIT changed();
}

QString ResultCardModel::title() const
{
    return localizedCount("main.result.converted %lld", m_converted, m_converted);
}

QString ResultCardModel::subtitle() const
{
    QStringList parts;
    if (!m_presetName.isEmpty())
        parts << m_presetName;
    if (m_elapsed && !m_elapsed->isEmpty())
        parts << localized("main.result.took %@", *m_elapsed);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ResultCardModel::workingTitle() const
{
    const int files = workingFiles();
    return files == 1 ? localized("main.result.working_one") : localizedCount("main.result.working %lld", files, files);
}

QString ResultCardModel::workingPercent() const
{
    const QLocale locale = QLocale::system();
    // Rounded before formatting: 0.456 gives 45.6 and reads 46. Without a working run the fraction
    // is 0.
    return locale.toString(std::round(workingFraction() * 100), 'f', 0) + locale.percent();
}

QString ResultCardModel::unconvertedText() const
{
    QStringList parts;
    if (m_skipped >= 1)
        parts << localizedCount("main.result.skipped %lld", m_skipped, m_skipped);
    if (m_failed >= 1)
        parts << localizedCount("main.result.failed %lld", m_failed, m_failed);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ResultCardModel::beforeText() const
{
    return formatByteCount(m_sourceBytes);
}

QString ResultCardModel::afterText() const
{
    return formatByteCount(m_outputBytes);
}

QString ResultCardModel::savingText() const
{
    return formatSavingsPercent(m_sourceBytes, m_outputBytes).value_or(QString());
}

QString ResultCardModel::growthText() const
{
    return formatGrowthPercent(m_sourceBytes, m_outputBytes).value_or(QString());
}

double ResultCardModel::sizeRatio() const
{
    // The guard avoids dividing by zero. 50 of 200 bytes gives 0.25, 1 of 1000 is lifted to 0.02
    // so the bar stays visible, and 300 of 200 is cut from 1.5 to 1; grew() tells that last case
    // apart.
    const double ratio = m_sourceBytes < 1 ? 1.0 : double(m_outputBytes) / double(m_sourceBytes);
    return std::clamp(ratio, 0.02, 1.0);
}

bool ResultCardModel::showsOpen() const
{
    // The size test comes first because first() needs a non-empty list.
    return m_outputs.size() == 1 && QFileInfo(m_outputs.first().path()).suffix() != QLatin1String("zip");
}

QString ResultCardModel::outputKind(const QUrl &url)
{
    const auto type = UTType::fromFilenameExtension(QFileInfo(url.path()).suffix(), UTType::data());
    if (!type)
        return QStringLiteral("image");
    if (type->conforms(UTType::pdf()))
        return QStringLiteral("pdf");
    if (type->conforms(UTType::audio()))
        return QStringLiteral("audio");
    // GIF is held out of the video test, so it falls through to the image kind.
    if (type->conforms(UTType::movie()) && !(*type == UTType::gif()))
        return QStringLiteral("video");
    return QStringLiteral("image");
}

} // namespace Tamble
