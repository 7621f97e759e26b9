#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <optional>

namespace Tamble {

// Keeps a window's title in the interface language: sets it from a text key and sets it again
// when the language is switched while the window is open.
class LocalizedWindowTitle : public QObject
{
    Q_OBJECT
public:
    explicit LocalizedWindowTitle(QString key, QObject *parent = nullptr);
    ~LocalizedWindowTitle() override;

    const QString &key() const { return m_key; }
    QWindow *window() const { return m_window; }
    const std::optional<QString> &applied() const { return m_applied; }

    // Titles the window and follows language switches from now on; a second call moves the title.
    void attach(QWindow *window);
    // Sets the title, while the window still exists.
    void apply();
    // Sets the title again when the installed language is not the one it was set in.
    void refresh();

private:
    const QString m_key;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_observer;
    std::optional<QString> m_applied;
};

} // namespace Tamble
