/*
 * Sorts the store's presets into groups by input kind and hands them to views as plain variant
 * lists, whole or split into a left and a right column. Each read computes its list afresh from
 * the store through grouped() and describe(); the one cached copy serves to tell whether a store
 * signal altered the groups. Switches are written to the store, whose signals come back through
 * storeChanged(), which raises the revision before announcing the change.
 */
#include "settings/onboarding_presets.h"

#include "platform/localization.h"
#include "recipes/input_kinds.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"
#include "store/preset_store.h"

#include <QUuid>
#include <QVariantMap>

namespace Tamble {

OnboardingPresets &OnboardingPresets::shared()
{
    // Allocated once and not deleted here, so no destructor runs for it during static destruction.
    static OnboardingPresets *presets = new OnboardingPresets(PresetStore::shared());
    return *presets;
}

OnboardingPresets::OnboardingPresets(PresetStore &store, QObject *parent)
    : QObject(parent), m_store(&store)
{
    // Filled before the signals are connected, so the first store signal is compared with real
    // groups instead of an empty list.
    m_lastGroups = groups();
    connect(&store, &PresetStore::presetsChanged, this, &OnboardingPresets::storeChanged);
    connect(&store, &PresetStore::changed, this, &OnboardingPresets::storeChanged);
    // Group titles, blurbs and summaries are in the interface language.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &OnboardingPresets::storeChanged);
}

void OnboardingPresets::storeChanged()
{
    // Raised before the signal, so a view that reads the revision in its handler gets the new
    // number.
    ++m_revision;
    Q_EMIT choicesChanged();
    QVariantList now = groups();
    // The compared maps carry no shown flag, so flipping a switch leaves them equal and only
    // choicesChanged goes out.
    if (now != m_lastGroups) {
        m_lastGroups = std::move(now);
        Q_EMIT groupsChanged();
    }
}

bool OnboardingPresets::isShown(const QString &id) const
{
    const Preset *preset = m_store ? m_store->preset(QUuid(id)) : nullptr;
    return preset && preset->showsInFinderMenu();
}

InputKind OnboardingPresets::listKind(const QSet<InputKind> &appliesTo)
{
    // Tested before the loop, which would find pdf first: {image, pdf} gives image, while {image,
    // video} gives video and an empty set gives image.
    if (appliesTo == QSet<InputKind>{InputKind::image, InputKind::pdf})
        return InputKind::image;
    for (InputKind kind : {InputKind::pdf, InputKind::video, InputKind::audio}) {
        if (appliesTo.contains(kind))
            return kind;
    }
    return InputKind::image;
}

QList<OnboardingPresets::Group> OnboardingPresets::grouped(const QList<Preset *> &presets)
{
    QList<Group> groups;
    for (InputKind kind : allCases<InputKind>()) {
        Group group{kind, {}};
        // Each preset has one list kind, so it lands in at most one group. The groups borrow the
        // preset pointers and are meant for immediate use.
        for (Preset *preset : presets) {
            if (listKind(preset->recipe().appliesTo) == kind)
                group.presets.append(preset);
        }
        if (!group.presets.isEmpty())
            groups.append(group);
    }
    return groups;
}

qsizetype OnboardingPresets::leftColumnSize(const QList<qsizetype> &presetCounts)
{
    double total = 0;
    for (qsizetype count : presetCounts)
        total += double(count + 1);
    // Counts {3, 1, 2} weigh 4, 2 and 3, so half is 4.5: the first group reaches 4, the second
    // brings it to 6, and the result is 2. A single group goes left and leaves the right column
    // empty.
    const double half = total * 0.5;
    double accumulated = 0;
    qsizetype left = 0;
    for (qsizetype count : presetCounts) {
        if (left > 0 && accumulated >= half)
            break;
        accumulated += double(count + 1);
        ++left;
    }
    return left;
}

QVariantList OnboardingPresets::describe(const QList<Group> &groups) const
{
    QVariantList out;
    for (const Group &group : groups) {
        QVariantList rows;
        for (Preset *preset : group.presets) {
            const QString blurb = preset->factoryBlurb();
            // QUuid reads this text back in isShown() and setShows(), with or without braces and
            // in either case.
            rows.append(QVariantMap{
                {QStringLiteral("id"), preset->id().toString(QUuid::WithoutBraces).toUpper()},
                {QStringLiteral("name"), preset->name()},
                {QStringLiteral("symbolName"), preset->symbolName()},
                {QStringLiteral("tooltip"), blurb.isEmpty() ? RecipeSummary::shortSummary(preset->recipe()) : blurb},
            });
        }
        out.append(QVariantMap{{QStringLiteral("kind"), name(group.kind)},
                               {QStringLiteral("title"), groupTitle(group.kind)},
                               {QStringLiteral("presets"), rows}});
    }
    return out;
}

QVariantList OnboardingPresets::groups() const
{
    // The QPointer turns null once the store is destroyed; lists are then empty, the count is 0
    // and switches are refused.
    return m_store ? describe(grouped(m_store->presets())) : QVariantList{};
}

QVariantList OnboardingPresets::leftGroups() const
{
    if (!m_store)
        return {};
    const QList<Group> all = grouped(m_store->presets());
    QList<qsizetype> counts;
    for (const Group &group : all)
        counts.append(group.presets.size());
    // The size never exceeds the number of groups, so first() stays in range, also for an empty
    // list.
    return describe(all.first(leftColumnSize(counts)));
}

QVariantList OnboardingPresets::rightGroups() const
{
    if (!m_store)
        return {};
    const QList<Group> all = grouped(m_store->presets());
    QList<qsizetype> counts;
    for (const Group &group : all)
        counts.append(group.presets.size());
    // Uses the same split as leftGroups(), so the two columns together hold each group once. The
    // two must keep computing it alike.
    return describe(all.sliced(leftColumnSize(counts)));
}

int OnboardingPresets::count() const
{
    return m_store ? m_store->finderMenuCount() : 0;
}

int OnboardingPresets::limit() const
{
    return PresetStore::kFinderMenuLimit;
}

bool OnboardingPresets::setShows(const QString &id, bool shows)
{
    if (!m_store)
        return false;
    Preset *preset = m_store->preset(QUuid(id));
    if (!preset)
        return false;
    // An accepted switch emits nothing here and relies on the store's own signals to reach
    // storeChanged().
    const bool accepted = m_store->setShowsInFinderMenu(shows, preset).has_value();
    // A refused switch snaps back to the stored flag.
    if (!accepted) {
        ++m_revision;
        Q_EMIT choicesChanged();
    }
    return accepted;
}

} // namespace Tamble
