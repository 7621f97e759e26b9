#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per area, named "<bundle id>.<area>". File names are private: they appear
// in the log only while debug logging of the category is on (QT_LOGGING_RULES="com.larkmoor.tamble.*.debug=true").
namespace Tamble::Log {
Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(history)
Q_DECLARE_LOGGING_CATEGORY(convert)
Q_DECLARE_LOGGING_CATEGORY(access)
Q_DECLARE_LOGGING_CATEGORY(finder)
Q_DECLARE_LOGGING_CATEGORY(permissions)
Q_DECLARE_LOGGING_CATEGORY(crash)

// The argument as it may stand in a message of `category`: itself while debug logging is on,
// else "<private>".
QString privateArg(const QLoggingCategory &category, const QString &value);
} // namespace Tamble::Log
