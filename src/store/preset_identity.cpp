#include "store/preset_identity.h"

#include <QByteArray>

namespace Tamble::PresetIdentity {

quint8 byteAt(const QUuid &id, int index)
{
    return quint8(id.toRfc4122().at(index));
}

Class classOf(const QUuid &id)
{
    switch (byteAt(id, 7)) {
    case kFormatTargetClassByte:
        return Class::formatTarget;
    case kAdHocClassByte:
        return Class::adHoc;
    default:
        return Class::stored;
    }
}

QUuid fixedID(quint8 classByte, quint8 number)
{
    QByteArray bytes(16, '\0');
    const char prefix[] = "Tamble";
    for (int i = 0; i < 6; ++i)
        bytes[i] = prefix[i];
    bytes[6] = char(0x40);
    bytes[7] = char(classByte);
    bytes[8] = char(0x80);
    bytes[15] = char(number);
    return QUuid::fromRfc4122(bytes);
}

QUuid factoryPresetID(int ordinal)
{
    return fixedID(kFactoryClassByte, quint8(ordinal));
}

QUuid makeAdHocID()
{
    // createUuid() already sets the version nibble and the variant bits.
    QByteArray bytes = QUuid::createUuid().toRfc4122();
    bytes[7] = char(kAdHocClassByte);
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
