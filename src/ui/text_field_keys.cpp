#include "ui/text_field_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace Tamble::TextFieldKeys {
namespace {

// What a text field does with a key sequence of its own, on every platform's bindings.
constexpr QKeySequence::StandardKey kEditingKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Cut,
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Deselect,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::DeleteCompleteLine,
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextChar,
    QKeySequence::SelectPreviousChar,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
};

class Keeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        // Asked of the window's focused item, or of the window on its way there.
        const QObject *field = watched;
        if (auto *window = qobject_cast<QQuickWindow *>(watched))
            field = window->activeFocusItem();
        else if (auto *item = qobject_cast<QQuickItem *>(watched); !item || !item->hasActiveFocus())
            return false;
        if (!takesText(field) || !isEditingKey(*static_cast<QKeyEvent *>(event)))
            return false;
        // Taken: the key goes to the field as a key press, and no shortcut sees it.
        event->accept();
        return true;
    }
};

} // namespace

bool takesText(const QObject *object)
{
    return object && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"));
}

bool isEditingKey(const QKeyEvent &key)
{
    for (const QKeySequence::StandardKey standard : kEditingKeys) {
        if (key.matches(standard))
            return true;
    }
    // Typing: a character with no modifier but Shift (and the keypad's), and the keys that move and
    // delete alone.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return !key.text().isEmpty() && key.text().at(0).isPrint();
    }
}

void install()
{
    static QPointer<Keeper> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Keeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace Tamble::TextFieldKeys
