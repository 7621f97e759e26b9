#include "recipes/fixed_identifier.h"

#include <QByteArray>

namespace Tamble::FixedIdentifier {

QUuid make(Class cls, quint8 number)
{
    QByteArray bytes(16, '\0');
    const char prefix[] = "Tamble";
    for (int i = 0; i < 6; ++i)
        bytes[i] = prefix[i];
    bytes[6] = char(0x40);
    bytes[7] = char(quint8(cls));
    bytes[8] = char(0x80);
    bytes[15] = char(number);
    return QUuid::fromRfc4122(bytes);
}

quint8 classByte(const QUuid &id)
{
    return quint8(id.toRfc4122().at(7));
}

} // namespace Tamble::FixedIdentifier
