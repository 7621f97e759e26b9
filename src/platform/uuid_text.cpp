/*
 * Converts UUIDs to and from hyphenated text, checking the shape itself before Qt parses it.
 */
#include "platform/uuid_text.h"

namespace Tamble::UuidText {

std::optional<QUuid> fromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    // The all-zero UUID is well formed, so it comes back as a null QUuid and not as none.
    return QUuid::fromString(text);
}

QString text(const QUuid &id)
{
    // Qt writes the hex digits in lower case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Tamble::UuidText
