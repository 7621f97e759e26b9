#pragma once
// Views of the drawer module loaded offscreen in the UI kit's harness.

#include "drawer/drawer_kit.h"
#include "drawer/output_settings_card_model.h"
#include "presets/views/draft_binding.h"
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

// The draft a card's recipe editor shows and writes.
inline DraftBinding &editorOf(const OutputSettingsCardModel &card)
{
    return *qobject_cast<DraftBinding *>(card.draftBindingObject());
}

// The card's draft as its recipe editor shows it.
inline Draft shownDraft(const OutputSettingsCardModel &card)
{
    return editorOf(card).draft();
}

// Writes one field of the card's draft, as the recipe editor does.
inline void editField(const OutputSettingsCardModel &card, const QString &field, const QVariant &value)
{
    editorOf(card).set(field, value);
}

// Turns the keeping of file dates over in the card's recipe editor: an edit of any recipe.
inline void toggleFileDates(const OutputSettingsCardModel &card)
{
    editField(card, QStringLiteral("preserveFileDates"), !shownDraft(card).preserveFileDates);
}

} // namespace Tamble::DrawerTesting
