#include "store/preset_identity.h"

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
    return QUuid::fromString(text);
}

QString text(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Tamble::PresetIdentity
