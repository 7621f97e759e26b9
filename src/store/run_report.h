#pragma once

#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Tamble {

// The report of one finished run, as the queue keeps it while the run stays finished. The history
// builds it from the batch's records; the queue then sets the elapsed time.
struct RunReport
{
    QUuid batchID;
    int converted = 0;
    int skipped = 0; // every file without an output, the failed ones included
    qint64 sourceBytes = 0;
    qint64 outputBytes = 0;
    QList<QUrl> outputs;
    bool cancelled = false;
    std::optional<double> elapsed; // seconds
    int failed = 0; // of the skipped files, those that could not be converted (damaged, gone, ...)

    bool operator==(const RunReport &) const = default;
};

} // namespace Tamble
