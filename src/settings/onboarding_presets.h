#pragma once

#include "shared/input_kind.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace Tamble {

class Preset;
class PresetStore;

// The onboarding's choice of presets for the file managers' menus: every saved preset grouped by
// the kind of input it is for, split into two balanced columns, with the count of chosen presets
// against the limit of 8. Follows the store; a switch writes through the store, which refuses a
// ninth. Main thread.
class OnboardingPresets : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList leftGroups READ leftGroups NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList rightGroups READ rightGroups NOTIFY groupsChanged)
    // Counts every change of the chosen presets; views read `isShown` against it.
    Q_PROPERTY(int revision READ revision NOTIFY choicesChanged)
    Q_PROPERTY(int count READ count NOTIFY choicesChanged)
    Q_PROPERTY(int limit READ limit CONSTANT)
public:
    struct Group
    {
        InputKind kind;
        QList<Preset *> presets;
    };

    static OnboardingPresets &shared();
    explicit OnboardingPresets(PresetStore &store, QObject *parent = nullptr);

    // The kind a preset is listed under: images-to-PDF presets with the images, then PDF, video,
    // audio; anything else with the images.
    static InputKind listKind(const QSet<InputKind> &appliesTo);
    // The groups of `presets` (in their order), kinds in declaration order, empty kinds left out.
    static QList<Group> grouped(const QList<Preset *> &presets);
    // How many leading groups the left column takes: weights of presets + 1 each, filled while the
    // column is empty or below half the total.
    static qsizetype leftColumnSize(const QList<qsizetype> &presetCounts);

    // Each group as {kind, title, presets: [{id, name, symbolName, tooltip}]}. It changes only when
    // presets come, go, move or are renamed, so a switch is not rebuilt under the user's click.
    QVariantList groups() const;
    QVariantList leftGroups() const;
    QVariantList rightGroups() const;
    int count() const;
    int limit() const;
    int revision() const { return m_revision; }

    Q_INVOKABLE bool isShown(const QString &id) const;

    // `id` is the preset's upper-case identifier; false when refused.
    Q_INVOKABLE bool setShows(const QString &id, bool shows);

Q_SIGNALS:
    void groupsChanged();
    void choicesChanged();

private:
    void storeChanged();
    QVariantList describe(const QList<Group> &groups) const;

    QPointer<PresetStore> m_store;
    QVariantList m_lastGroups;
    int m_revision = 0;
};

} // namespace Tamble
