/*
 * Titles a window from a text key and remembers the language code in force at the time, so that a
 * language notice leads to a new title only when the code differs.
 */
#include "mainwindow/localized_window_title.h"

#include "platform/localization.h"

namespace Tamble {

LocalizedWindowTitle::LocalizedWindowTitle(QString key, QObject *parent) : QObject(parent), m_key(std::move(key)) {}

LocalizedWindowTitle::~LocalizedWindowTitle()
{
    disconnect(m_observer);
}

void LocalizedWindowTitle::attach(QWindow *window)
{
    m_window = window;
    m_applied = currentUILanguageCode();
    apply();
    // Connected once: a second attach() swaps the window, and one notice still causes one
    // refresh().
    if (!m_observer)
        m_observer = connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this,
                             &LocalizedWindowTitle::refresh);
}

void LocalizedWindowTitle::apply()
{
    if (m_window)
        m_window->setTitle(TambleLocalizedBundle::localizedString(m_key));
}

void LocalizedWindowTitle::refresh()
{
    const QString code = currentUILanguageCode();
    if (m_applied == code)
        return;
    m_applied = code;
    apply();
}

} // namespace Tamble
