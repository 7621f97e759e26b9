#include "store/preset_identity.h"

#include "platform/uuid_text.h"

#include <QByteArray>

namespace Tamble::PresetIdentity {

Class classOf(const QUuid &id)
{
    switch (FixedIdentifier::Class(FixedIdentifier::classByte(id))) {
    case FixedIdentifier::Class::formatTarget:
        return Class::formatTarget;
    case FixedIdentifier::Class::adHocTarget:
        return Class::adHoc;
    default:
        return Class::stored;
    }
}

QUuid factoryPresetID(int ordinal)
{
    return FixedIdentifier::make(FixedIdentifier::Class::factoryPreset, quint8(ordinal));
}

QUuid makeAdHocID()
{
    // createUuid() already sets the version nibble and the variant bits.
    QByteArray bytes = QUuid::createUuid().toRfc4122();
    bytes[7] = char(FixedIdentifier::Class::adHocTarget);
    return QUuid::fromRfc4122(bytes);
}

QUuid makeUserPresetID()
{
    for (;;) {
        const QUuid id = QUuid::createUuid();
        if (classOf(id) == Class::stored)
            return id;
    }
}

std::optional<QUuid> fromText(QStringView text)
{
    return UuidText::fromText(text);
}

QString text(const QUuid &id)
{
    return UuidText::text(id);
}

} // namespace Tamble::PresetIdentity
