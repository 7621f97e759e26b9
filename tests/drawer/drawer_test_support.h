#pragma once
// Views of the drawer module loaded offscreen in the UI kit's harness.

#include "drawer/drawer_kit.h"
#include "ui/quick_harness.h"

#include <QTest>

namespace Tamble::DrawerTesting {

// A harness whose QML also imports Tamble.Drawer.
class DrawerHarness : public Testing::QuickHarness
{
public:
    explicit DrawerHarness(const QString &body, QSize size = QSize(900, 600))
        : QuickHarness(QStringLiteral("import Tamble.Drawer\n") + withKit(body), size)
    {
    }

private:
    // Linking the kit registers the module's types; taking its entry point's address is what
    // keeps the linker from leaving it out.
    static const QString &withKit(const QString &body)
    {
        [[maybe_unused]] static void (*const kit)(QQmlEngine &) = &DrawerKit::install;
        return body;
    }
};

} // namespace Tamble::DrawerTesting
