#pragma once

#include <QSet>
#include <QString>

namespace Tamble {

// Identifiers of the image types the program's decoders read: the file formats of libvips' image
// loaders that the program uses (HEIF formats only with a decoder for them), plus camera raw, which
// the program reads through LibRaw. Asked of the libraries (opened then, not linked) when they or
// their modules changed, kept in the user's cache folder between; empty when libvips cannot start.
const QSet<QString> &imageSourceTypeIdentifiers();

// Asks the libraries now unless their answer is kept already, so that the next menu (the first
// after an install or a new set of presets) answers without loading them.
void prepareImageSourceTypes();

} // namespace Tamble
