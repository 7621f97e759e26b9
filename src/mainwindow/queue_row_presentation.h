#pragma once

#include "queue/queue_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace Tamble {

// What one queue row shows, worked out from its item and the run's live state, so the view only
// draws it. Colours are the names of palette tokens.
struct QueueRowPresentation
{
    // The run state of the row as the file list derives it from the run activity.
    struct Inputs
    {
        QueueItem item;
        std::optional<QString> overrideName;
        bool isConverting = false;
        bool isRunning = false;
        std::optional<double> fraction;
        QHash<QUuid, ConversionOutcome> liveOutcomes;
    };

    struct Chip
    {
        QString text;
        QString symbol;
        QString tone; // "success" or "warning"
        bool operator==(const Chip &) const = default;
    };

    // One line per output (target).
    struct OutputLine
    {
        QUuid targetID;
        std::optional<QString> statusText;
        // How the main text reads: the status, a rejected file's reason, or "will skip" for an
        // output planned away.
        enum class Style { status, reason, willSkip };
        Style style = Style::status;
        QString mainText;
        QString tooltip;
        QString color; // palette token of the main text
        std::optional<QString> sizeText;
        std::optional<Chip> chip;
        bool operator==(const OutputLine &) const = default;
    };

    struct Badge
    {
        enum class Kind { none, spinner, symbol };
        Kind kind = Kind::none;
        QString symbol;
        QString color;
        std::optional<double> ringFraction; // the spinner's fraction; none spins
        bool operator==(const Badge &) const = default;
    };

    bool isQueued = false;
    QList<OutputLine> lines;
    Badge badge;
    QString accessibilitySummary;

    static QueueRowPresentation make(const Inputs &inputs);
    // For QML: the lines as a list of maps, the badge and the flags as one map.
    QVariantMap toVariant() const;

    bool operator==(const QueueRowPresentation &) const = default;
};

// The name an output goes by in a row: its file name beside the source, else its folder's name,
// "/" and the file name.
QString outputDisplayName(const QUrl &output, const QUrl &source);

} // namespace Tamble
