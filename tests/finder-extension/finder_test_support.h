#pragma once

#include "shared/preset_manifest.h"
#include "support/test_support.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <glib.h>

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

// Nemo's way with an action's command: every item in double quotes in place of "%U" (the shown
// folder's path when the click was on its background), the line then split by GLib's shell rules.
inline QStringList nemoCommand(const QString &exec, const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted << u'"' + item + u'"';
    QString line = exec;
    line.replace(QStringLiteral("%U"), quoted.join(u' '));
    gint argc = 0;
    gchar **argv = nullptr;
    GError *error = nullptr;
    const bool parsed = g_shell_parse_argv(line.toUtf8().constData(), &argc, &argv, &error);
    EXPECT_TRUE(parsed) << line.toStdString() << ": " << (error ? error->message : "");
    if (error)
        g_error_free(error);
    QStringList out;
    for (gint i = 0; parsed && i < argc; ++i)
        out << QString::fromUtf8(argv[i]);
    g_strfreev(argv);
    return out;
}

} // namespace Tamble::Testing
