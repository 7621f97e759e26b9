/*
 * Defines the logging categories, with info as the lowest level enabled by default, and the filter
 * for private values.
 */
#include "platform/log.h"

namespace Tamble::Log {
Q_LOGGING_CATEGORY(app, "com.larkmoor.tamble.app", QtInfoMsg)
Q_LOGGING_CATEGORY(history, "com.larkmoor.tamble.history", QtInfoMsg)
Q_LOGGING_CATEGORY(convert, "com.larkmoor.tamble.convert", QtInfoMsg)
Q_LOGGING_CATEGORY(access, "com.larkmoor.tamble.access", QtInfoMsg)
Q_LOGGING_CATEGORY(finder, "com.larkmoor.tamble.finder", QtInfoMsg)
Q_LOGGING_CATEGORY(permissions, "com.larkmoor.tamble.permissions", QtInfoMsg)
Q_LOGGING_CATEGORY(crash, "com.larkmoor.tamble.Crash", QtInfoMsg)

QString privateArg(const QLoggingCategory &category, const QString &value)
{
    // Checked on each call, so changed logging rules apply to the next message.
    return category.isDebugEnabled() ? value : QStringLiteral("<private>");
}
} // namespace Tamble::Log
