/*
 * Gets both page URLs from the kit's legal links, passing the program's name, version and
 * distribution channel for feedback.
 */
#include "settings/review_links.h"

#include "kit/legal_links.h"

namespace Tamble {

QUrl ReviewLinks::tipJar()
{
    return LarkmoorKit::LegalLinks::tipJar();
}

QUrl ReviewLinks::feedback()
{
    return LarkmoorKit::LegalLinks::feedback(QStringLiteral("tamble"), LarkmoorKit::AppVersion::current(),
                                             LarkmoorKit::currentDistributionChannel());
}

} // namespace Tamble
