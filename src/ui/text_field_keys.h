#pragma once

class QKeyEvent;
class QObject;

namespace Tamble::TextFieldKeys {

// A focused text field keeps the keys it edits with (typing, deleting a word, undo, paste, select
// all, moving along the text) over every shortcut and menu command of the window that shares them:
// Ctrl+BackSpace deletes the word before the cursor, not the queue. Keys a text field has no use
// for (Ctrl+Q, Ctrl+O, Escape, Return) stay the window's. Main thread; installing twice does nothing.
void install();

// Whether the object is a text field or text area (read-only ones included: they select and copy).
bool takesText(const QObject *object);
// Whether a text field edits, selects or moves with the key.
bool isEditingKey(const QKeyEvent &key);

} // namespace Tamble::TextFieldKeys
