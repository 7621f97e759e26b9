#pragma once
// Views of the inspector module loaded offscreen in the UI kit's harness.

#include "inspector/inspector_kit.h"
#include "ui/quick_harness.h"

#include <QTest>

namespace Tamble::InspectorTesting {

// A harness whose QML also imports Tamble.Inspector.
class InspectorHarness : public Testing::QuickHarness
{
public:
    explicit InspectorHarness(const QString &body, QSize size = QSize(900, 600))
        : QuickHarness(QStringLiteral("import Tamble.Inspector\n") + withKit(body), size)
    {
    }

private:
    // Linking the kit registers the module's types; taking its entry point's address is what
    // keeps the linker from leaving it out.
    static const QString &withKit(const QString &body)
    {
        [[maybe_unused]] static void (*const kit)(QQmlEngine &) = &InspectorKit::install;
        return body;
    }
};

} // namespace Tamble::InspectorTesting
