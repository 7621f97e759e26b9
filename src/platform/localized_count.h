#pragma once

#include "platform/localization.h"

#include <optional>

namespace Tamble {

// The form of a count text that reads right for `count` in the installed language: a catalog holds
// one form per plural category of its language (English two, Japanese one, ...), and the
// language's own rule picks among them. A text without forms answers as localizedString does.
QString localizedCountString(const QString &key, qint64 count);

// Looks a count text up in the form for `count` and fills its placeholders (the count among them,
// where the text shows it): localizedCount("main.queue.count %lld", n, n).
template <typename... Args>
QString localizedCount(const char *key, qint64 count, const Args &...args)
{
    const QString format = localizedCountString(QString::fromUtf8(key), count);
    return formatLocalized(format, QVariantList{detail::localizedArgument(args)...});
}

} // namespace Tamble
