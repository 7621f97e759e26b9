#pragma once

#include <QString>

namespace Tamble {

// Why a document of the shared folder (the preset manifest, a convert request) was refused. Any
// fault refuses the whole document.
struct SharedDocumentFailure
{
    enum class Kind {
        notJSON,       // not a JSON object
        keyNotFound,   // a required member is missing or null
        typeMismatch,  // a member holds a value of another type
        dataCorrupted, // a member's value has the right type but cannot be taken (an identifier, a path)
    };
    Kind kind = Kind::notJSON;
    QString path; // the member, dotted from the top ("presets.2.name"); empty for the document

    bool operator==(const SharedDocumentFailure &) const = default;
};

} // namespace Tamble
