#pragma once

#include "shared/preset_manifest.h"
#include "support/test_support.h"

#include <QStringList>

namespace Tamble::Testing {

// The manifest of tests/fixtures/finder/presets.json: five format targets (two image, PDF, video,
// audio), then presets limited to JPEG and PNG sources, to HEIC sources, and one for any kind.
inline PresetManifest fixtureManifest()
{
    return PresetManifest::decode(readFile(fixturePath(QStringLiteral("finder/presets.json")))).value();
}

inline QStringList entryNames(const QList<PresetManifest::Entry> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names.append(entry.name);
    return names;
}

} // namespace Tamble::Testing
