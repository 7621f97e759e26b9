/*
 * Sorts identifiers into stored presets, format targets and ad-hoc targets, and draws new ones for
 * ad-hoc targets and user presets. The byte layout is left to FixedIdentifier and the text form to
 * UuidText.
 */
#include "store/preset_identity.h"

#include "platform/uuid_text.h"

#include <QByteArray>

namespace Tamble::PresetIdentity {

Class classOf(const QUuid &id)
{
    // An identifier that FixedIdentifier gives no class falls in with the factory presets and so
    // counts as stored.
    switch (FixedIdentifier::classOf(id).value_or(FixedIdentifier::Class::factoryPreset)) {
    case FixedIdentifier::Class::formatTarget:
        return Class::formatTarget;
    case FixedIdentifier::Class::adHocTarget:
        return Class::adHoc;
    case FixedIdentifier::Class::factoryPreset:
        break;
    }
    return Class::stored;
}

QUuid factoryPresetID(int ordinal)
{
    // The cast keeps the low eight bits, so ordinals run from 0 to 255; 256 would give the
    // identifier of 0.
    return FixedIdentifier::make(FixedIdentifier::Class::factoryPreset, quint8(ordinal));
}

QUuid makeAdHocID()
{
    return FixedIdentifier::makeRandom(FixedIdentifier::Class::adHocTarget);
}

QUuid makeUserPresetID()
{
    for (;;) {
        const QUuid id = QUuid::createUuid();
        // Other programs, and this one's earlier versions, read byte 7 alone.
        const quint8 seventh = FixedIdentifier::classByte(id);
        if (classOf(id) == Class::stored && seventh != quint8(FixedIdentifier::Class::formatTarget)
            && seventh != quint8(FixedIdentifier::Class::adHocTarget))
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
