/*
 * Checks when a machine counts as having a graphics processor, using a temporary folder in place
 * of the device folder and an environment variable that can force software drawing. Each case
 * builds its nodes, sets the variable, asks once and undoes both.
 */
#include "platform/graphics_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// A device folder holding the given nodes (empty files stand in for the devices).
struct Devices
{
    QTemporaryDir root;

    explicit Devices(const QStringList &nodes)
    {
        // A node may lie in subfolders, so its parent path is made first; an empty list leaves an
        // empty folder, the machine without devices.
        for (const QString &node : nodes) {
            QDir(root.path()).mkpath(QFileInfo(node).path());
            QFile file(root.filePath(node));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(node);
        }
    }
};

struct SoftwareSwitch
{
    explicit SoftwareSwitch(const QByteArray &value)
    {
        // A null value means the variable is absent, which differs from being set to an empty
        // text.
        if (value.isNull())
            qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        else
            qputenv("LIBGL_ALWAYS_SOFTWARE", value);
    }
    ~SoftwareSwitch() { qunsetenv("LIBGL_ALWAYS_SOFTWARE"); }
};

} // namespace

TEST(GraphicsDevice, AMachineDrawsWithAGraphicsProcessorOnlyWhereItHasOneAndMesaIsNotToldOtherwise)
{
    const struct
    {
        QStringList nodes;
        QByteArray softwareSwitch;
        bool accelerated;
    } cases[] = {
        {{}, {}, false},
        {{QStringLiteral("dri/by-path/pci-0000:00:02.0-render")}, {}, false},
        {{QStringLiteral("dri/renderD128")}, {}, true},
        {{QStringLiteral("dri/card0")}, {}, true},
        {{QStringLiteral("nvidiactl")}, {}, true},
        {{QStringLiteral("dri/renderD128")}, "1", false},
        {{QStringLiteral("dri/renderD128")}, "true", false},
        {{QStringLiteral("dri/renderD128")}, "0", true},
        {{QStringLiteral("dri/renderD128")}, "false", true},
    };
    for (const auto &machine : cases) {
        // Both objects end with the loop body, so no node or setting reaches the next case.
        Devices devices(machine.nodes);
        SoftwareSwitch asked(machine.softwareSwitch);
        EXPECT_EQ(GraphicsDevice::hasAccelerator(devices.root.path()), machine.accelerated)
            << qPrintable(machine.nodes.join(u' ')) << " LIBGL_ALWAYS_SOFTWARE=" << machine.softwareSwitch.constData();
    }
}
