#pragma once

#include "platform/enum_names.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QQmlEngine;
#include <QWindow>

namespace Tamble {

// The sections of the settings window, in sidebar order.
enum class SettingsSection { general, permissions, about };

template <>
struct EnumNames<SettingsSection>
{
    static constexpr std::array<std::pair<SettingsSection, const char *>, 3> cases{{
        {SettingsSection::general, "general"},
        {SettingsSection::permissions, "permissions"},
        {SettingsSection::about, "about"},
    }};
};

// The section the settings window shows; it outlives the window, so a reopened window can start
// where the last one was. Main thread.
class SettingsRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString section READ sectionName WRITE setSectionName NOTIFY sectionChanged)
public:
    using QObject::QObject;

    SettingsSection section() const { return m_section; }
    void setSection(SettingsSection section);
    QString sectionName() const { return name(m_section); }
    // An unknown name changes nothing.
    void setSectionName(const QString &section);

Q_SIGNALS:
    void sectionChanged();

private:
    SettingsSection m_section = SettingsSection::general;
};

// Owns the one settings window: builds it on demand in the program's QML engine, raises it when it
// is open, and forgets it when it closes. Nothing opens before onboarding is completed. Main thread.
class SettingsWindowPresenter : public QObject
{
    Q_OBJECT
public:
    // What the window is made in and shows: the program's engine, its preferences object (the
    // General pane binds to its properties), whether the program is ready, and the About pane's
    // update checker (the kit's shared one when none is given).
    struct Context
    {
        QQmlEngine *engine = nullptr;
        QObject *preferences = nullptr;
        std::function<bool()> isReady;
        QObject *updates = nullptr;
    };

    static constexpr const char *kAutosaveName = "TambleSettings.v3";

    static SettingsWindowPresenter &shared();
    explicit SettingsWindowPresenter(QObject *parent = nullptr);
    ~SettingsWindowPresenter() override;

    void setContext(Context context);

    // Opens or raises the window; with a section it switches to it, without one a new window starts
    // on General and an open one keeps its section.
    void show(std::optional<SettingsSection> section = std::nullopt);
    // "" for no section; an unknown name counts as none.
    Q_INVOKABLE void show(const QString &section);
    // Closes an open window (the interface is going away).
    void close();

    QWindow *window() const { return m_window; }

    // The window's own close.
    Q_INVOKABLE void windowClosed();
    // Drops the window at once, without closing it, and forgets the engine (which is going away).
    void release();

Q_SIGNALS:
    void windowChanged();

private:
    bool isReady() const;

    SettingsRouter m_router;
    Context m_context;
    QPointer<QWindow> m_window;
};

} // namespace Tamble
