#include "settings/text_format.h"

#include "platform/localization.h"

namespace Tamble {

QString TextFormat::fill(const QString &format, const QVariantList &arguments) const
{
    QVariantList converted;
    for (const QVariant &argument : arguments) {
        // QML numbers arrive as doubles; the catalogs' integer placeholders take whole numbers.
        if (argument.typeId() == QMetaType::Double)
            converted.append(QVariant::fromValue(qint64(argument.toDouble())));
        else
            converted.append(argument);
    }
    return formatLocalized(format, converted);
}

} // namespace Tamble
