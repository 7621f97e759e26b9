#pragma once

#include "recipes/convert_recipe.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tamble::PDFPipeline {

// One of the four named PDF profiles the program offers; its key is also its localized title.
struct NamedProfile
{
    const char *key;
    PDFProfile profile;
};

// Screen, e-mail, print, archive, in this order.
const QList<NamedProfile> &namedProfiles();

// The key of the named profile identical to `profile` (quality compared exactly); none otherwise.
std::optional<QString> profileKey(const PDFProfile &profile);

} // namespace Tamble::PDFPipeline
