#include "pipelines/pdf/pdf_profiles.h"

#include <QtGlobal>

namespace Tamble::PDFPipeline {

const QList<NamedProfile> &namedProfiles()
{
    static const QList<NamedProfile> rows{
        {QT_TRID_NOOP("pdf.profile.screen"), {96, 0.5, 1600, false}},
        {QT_TRID_NOOP("pdf.profile.email"), {144, 0.7, 2400, false}},
        {QT_TRID_NOOP("pdf.profile.print"), {200, 0.85, 3200, false}},
        {QT_TRID_NOOP("pdf.profile.archive"), {300, 0.95, 0, false}},
    };
    return rows;
}

std::optional<QString> profileKey(const PDFProfile &profile)
{
    for (const NamedProfile &row : namedProfiles()) {
        if (row.profile == profile)
            return QString::fromLatin1(row.key);
    }
    return std::nullopt;
}

} // namespace Tamble::PDFPipeline
