#pragma once

#include <QString>

namespace Tamble {

// Why the persistent store could not do what was asked.
struct StoreError
{
    enum class Kind {
        cannotOpen,    // the database file could not be opened or read, or its schema not created
        unknownSchema, // the file holds another program's data or another schema version
        queryFailed,   // a fetch, a count or a save failed on an open store
    };
    Kind kind = Kind::queryFailed;
    QString description; // for the log

    bool operator==(const StoreError &) const = default;
};

} // namespace Tamble
