/*
 * Builds UUIDs that carry a marker and a class, and reads the class back. Both makers pass their
 * 16 bytes through stamp(), and classOf() trusts the class byte only behind that same marker.
 */
#include "recipes/fixed_identifier.h"

#include <QByteArray>

namespace Tamble::FixedIdentifier {
namespace {

constexpr char kPrefix[] = "Tamble";
constexpr int kPrefixLength = 6;

// Byte 6 is skipped because it holds the UUID version; `bytes` must already have at least 8 bytes.
void stamp(QByteArray &bytes, Class cls)
{
    for (int i = 0; i < kPrefixLength; ++i)
        bytes[i] = kPrefix[i];
    bytes[7] = char(quint8(cls));
}

} // namespace

QUuid make(Class cls, quint8 number)
{
    QByteArray bytes(16, '\0');
    stamp(bytes, cls);
    bytes[6] = char(0x40);
    bytes[8] = char(0x80);
    bytes[15] = char(number);
    return QUuid::fromRfc4122(bytes);
}

QUuid makeRandom(Class cls)
{
    // createUuid() sets the version nibble (byte 6) and the variant bits (byte 8) already.
    QByteArray bytes = QUuid::createUuid().toRfc4122();
    stamp(bytes, cls);
    return QUuid::fromRfc4122(bytes);
}

quint8 classByte(const QUuid &id)
{
    return quint8(id.toRfc4122().at(7));
}

std::optional<Class> classOf(const QUuid &id)
{
    const QByteArray bytes = id.toRfc4122();
    if (!bytes.startsWith(QByteArrayView(kPrefix, kPrefixLength)))
        return std::nullopt;
    // The byte may hold a value the enum does not list, such as 0x07; it matches no case and ends
    // as none.
    switch (Class(quint8(bytes.at(7)))) {
    case Class::factoryPreset:
        return Class::factoryPreset;
    case Class::formatTarget:
        return Class::formatTarget;
    case Class::adHocTarget:
        return Class::adHocTarget;
    }
    return std::nullopt;
}

} // namespace Tamble::FixedIdentifier
