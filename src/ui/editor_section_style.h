#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// The look of the recipe editor's sections, chosen by the screen around the editor: a screen
// declares `property int editorSectionStyle: EditorSectionStyle.Row` on an item that holds the
// editor, and every EditorCard inside takes it; without one the sections are cards.
namespace EditorSectionStyle {
Q_NAMESPACE
QML_ELEMENT

enum Style { Card, Section, Row };
Q_ENUM_NS(Style)

} // namespace EditorSectionStyle

} // namespace Tamble
