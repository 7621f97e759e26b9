/*
 * Presents one group of the queue to the job drawer: its heading, its target cards and the actions
 * on them. The model keeps the group's key rather than the group, and its getters look the group
 * up in the queue when read, so there is no copy to go stale. Which card is open is held by the
 * router, reached through RouterAccess. Changes of the queue, the presets, the language and the
 * router meet in scheduleChange(), which gathers them into one queued announce(); that emits
 * changed(), and closes the drawer once its group is gone.
 */
#include "drawer/job_drawer_model.h"

#include "drawer/router_access.h"
#include "platform/localization.h"
#include "queue/queue_model.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "store/preset_store.h"

#include <QVariantMap>

namespace Tamble {
namespace {

const char *symbolOf(InputKind kind)
{
    switch (kind) {
    case InputKind::image:
        return "photo";
    case InputKind::pdf:
        return "doc.text";
    case InputKind::video:
        return "film";
    case InputKind::audio:
        return "waveform";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind lacks a symbol.
    return "";
}

} // namespace

JobDrawerModel::JobDrawerModel(QObject *parent)
    : QObject(parent)
{
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &JobDrawerModel::scheduleChange);
}

QObject *JobDrawerModel::queueObject() const
{
    return m_queue.data();
}

void JobDrawerModel::setQueueObject(QObject *object)
{
    // An object that is not a QueueModel becomes null here and is treated as no queue.
    auto *queue = qobject_cast<QueueModel *>(object);
    if (m_queue == queue)
        return;
    // The old connections go first, or the former queue and its preset store would keep triggering
    // changes.
    for (const QMetaObject::Connection &connection : std::as_const(m_queueConnections))
        disconnect(connection);
    m_queueConnections.clear();
    m_queue = queue;
    if (queue) {
        m_queueConnections = {
            connect(queue, &QueueModel::itemsChanged, this, &JobDrawerModel::scheduleChange),
            connect(queue, &QueueModel::groupsChanged, this, &JobDrawerModel::scheduleChange),
            connect(queue, &QueueModel::groupTargetsChanged, this, &JobDrawerModel::scheduleChange),
            connect(queue, &QueueModel::phaseChanged, this, &JobDrawerModel::scheduleChange),
            connect(&queue->store(), &PresetStore::presetsChanged, this, &JobDrawerModel::scheduleChange),
        };
        // A view may set the identifier before the queue. It waited in m_pendingIdentifier, and
        // can be resolved now that m_queue is set.
        if (!m_pendingIdentifier.isEmpty())
            setGroupIdentifier(m_pendingIdentifier);
    }
    Q_EMIT queueChanged();
    scheduleChange();
}

QString JobDrawerModel::groupIdentifier() const
{
    // Gives back the waiting identifier while no key is known, so a view reads what it wrote.
    return m_key ? m_key->token() : m_pendingIdentifier;
}

void JobDrawerModel::setGroupIdentifier(const QString &identifier)
{
    if (!m_queue) {
        m_pendingIdentifier = identifier;
        return;
    }
    m_pendingIdentifier.clear();
    // A token is matched against the groups the queue has at this moment, since the key is taken
    // from a group and not parsed from the text.
    for (const QueueGroup &candidate : m_queue->groups()) {
        if (candidate.key.token() == identifier) {
            m_key = candidate.key;
            break;
        }
    }
    scheduleChange();
}

void JobDrawerModel::setRouter(QObject *router)
{
    if (m_router == router)
        return;
    m_router = router;
    // The router's choice of card is read on every change it announces.
    if (router && router->metaObject()->indexOfSignal("expandedOutputChanged()") >= 0)
        connect(router, SIGNAL(expandedOutputChanged()), this, SLOT(scheduleChange()));
    Q_EMIT routerChanged();
    scheduleChange();
}

std::optional<QUuid> JobDrawerModel::expandedOutput() const
{
    return RouterAccess::expandedOutput(m_router);
}

void JobDrawerModel::setExpandedOutput(const std::optional<QUuid> &id)
{
    RouterAccess::setExpandedOutput(m_router, id);
    // Scheduled here as well, for a router that does not announce its choice. If it does, both
    // requests fall into one announcement.
    scheduleChange();
}

std::optional<QueueGroup> JobDrawerModel::group() const
{
    if (!m_queue || !m_key)
        return std::nullopt;
    // The match is moved out, which needs groups() to return a list of its own; with a reference
    // into the queue, the move would empty the queue's group.
    for (QueueGroup &candidate : m_queue->groups()) {
        if (candidate.key == *m_key)
            return std::move(candidate);
    }
    return std::nullopt;
}

QString JobDrawerModel::title() const
{
    const std::optional<QueueGroup> found = group();
    // A group that was found implies a queue, so m_queue needs no test of its own here, nor in the
    // other getters that start this way.
    return found ? m_queue->facts(*found).title : QString();
}

QString JobDrawerModel::kind() const
{
    // Read from the key alone, so the kind stays known after the group has left the queue. A key
    // without a convertible part gives an empty text.
    const auto *convertible = m_key ? m_key->convertibleKey() : nullptr;
    return convertible ? name(convertible->kind) : QString();
}

QString JobDrawerModel::kindSymbol() const
{
    const auto *convertible = m_key ? m_key->convertibleKey() : nullptr;
    return convertible ? QString::fromLatin1(symbolOf(convertible->kind)) : QString();
}

QString JobDrawerModel::subtitle() const
{
    const std::optional<QueueGroup> found = group();
    if (!found)
        return QString();
    const GroupFacts facts = m_queue->facts(*found);
    // A count text of "3 images" and a folder "Trip" give "3 images · Trip"; without a folder the
    // count stands alone.
    return facts.folder ? facts.count + QStringLiteral(" · ") + *facts.folder : facts.count;
}

QString JobDrawerModel::accessibleName() const
{
    const std::optional<QueueGroup> found = group();
    if (!found)
        return QString();
    const GroupFacts facts = m_queue->facts(*found);
    return facts.folder ? facts.title + QStringLiteral(", ") + *facts.folder : facts.title;
}

bool JobDrawerModel::isRunning() const
{
    return m_queue && m_queue->phase().isRunning();
}

QList<Preset *> JobDrawerModel::targetPresets() const
{
    const std::optional<QueueGroup> found = group();
    return found ? m_queue->targetPresets(*found) : QList<Preset *>{};
}

// Decides which card is open. A run closes them all. Otherwise the router's choice holds if it is
// among this group's targets, and the first target is open if not: with targets A and B, a choice
// of C left from another group opens A. No targets, no open card.
std::optional<QUuid> JobDrawerModel::expandedTargetID() const
{
    if (isRunning())
        return std::nullopt;
    const QList<Preset *> presets = targetPresets();
    if (presets.isEmpty())
        return std::nullopt;
    if (const std::optional<QUuid> chosen = expandedOutput()) {
        for (const Preset *preset : presets) {
            if (preset->id() == *chosen)
                return chosen;
        }
    }
    return presets.first()->id();
}

QVariantList JobDrawerModel::targets() const
{
    QVariantList rows;
    const std::optional<QueueGroup> found = group();
    if (!found || found->key.isSkipped())
        return rows;
    // Figures are keyed by preset id, so the rows below follow the order of the target presets and
    // not that of the figures.
    QHash<QUuid, OutputFacts> figures;
    for (const OutputFacts &facts : m_queue->outputFacts(*found)) {
        if (facts.preset)
            figures.insert(facts.preset->id(), facts);
    }
    const std::optional<QUuid> expanded = expandedTargetID();
    const QString prefix = sectionIdentifier();
    for (const Preset *preset : m_queue->targetPresets(*found)) {
        const ConvertRecipe recipe = decodeRecipe(preset->recipeRaw());
        // A preset without figures gets a default OutputFacts, whose missing estimate and saving
        // become empty texts.
        const OutputFacts figure = figures.value(preset->id());
        const std::optional<OutputCardProblem> trouble = OutputCardProblem::of(*found, preset->id());
        const QString id = PresetIdentity::text(preset->id());
        // An empty optional equals no id, so during a run each row comes out closed.
        const bool isExpanded = expanded == preset->id();
        rows.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), preset->name()},
            {QStringLiteral("symbol"), preset->symbolName()},
            {QStringLiteral("summary"), RecipeSummary::shortSummary(recipe)},
            {QStringLiteral("helpText"), RecipeSummary::summary(recipe, QLocale(currentUILanguageCode()))},
            {QStringLiteral("estimate"), figure.estimate.value_or(QString())},
            {QStringLiteral("isMeasured"), figure.isMeasured},
            {QStringLiteral("saving"), figure.saving.value_or(QString())},
            {QStringLiteral("problemText"), trouble ? trouble->text : QString()},
            {QStringLiteral("problemIsNeutral"), trouble && trouble->isNeutral},
            {QStringLiteral("isExpanded"), isExpanded},
            {QStringLiteral("identifier"),
             isExpanded ? prefix + QStringLiteral(".open") : prefix + QStringLiteral(".target.") + id},
        });
    }
    return rows;
}

bool JobDrawerModel::canAddAnother() const
{
    const std::optional<QueueGroup> found = group();
    if (!found || found->key.isSkipped())
        return false;
    // True as soon as one preset is not chosen yet: first among the queue's candidates for the
    // group, then among the store's format presets of its kind.
    const QSet<QUuid> chosen = m_queue->chosenBaseIDs(found->key);
    for (const Preset *preset : m_queue->candidatePresets(*found)) {
        if (!chosen.contains(preset->id()))
            return true;
    }
    // convertibleKey() is used without a null test, so this line relies on the isSkipped() return
    // above.
    for (const Preset *preset : m_queue->store().formatPresets(found->key.convertibleKey()->kind)) {
        if (!chosen.contains(preset->id()))
            return true;
    }
    return false;
}

QString JobDrawerModel::sectionIdentifier() const
{
    // Accessibility names the group by its identifier, the way its header does.
    return QStringLiteral("main.job.") + (m_key ? m_key->identifier() : QString()) + QStringLiteral(".targets");
}

QString JobDrawerModel::noPresetIdentifier() const
{
    // For a key identified as "x", "main.job.x.targets" becomes "main.job.x.none". remove() takes
    // out each ".targets" in the text, not just the last.
    return sectionIdentifier().remove(QStringLiteral(".targets")) + QStringLiteral(".none");
}

void JobDrawerModel::editTarget(const QString &id)
{
    // Text that is no valid id is ignored, and the open card stays.
    if (const std::optional<QUuid> target = PresetIdentity::fromText(id))
        setExpandedOutput(*target);
}

void JobDrawerModel::removeTarget(const QString &text)
{
    const std::optional<QUuid> id = PresetIdentity::fromText(text);
    if (!id || !m_queue || !m_key)
        return;
    // The queue refuses during a run and for the last target.
    m_queue->addTarget(*id, *m_key);
    if (expandedOutput() == id)
        setExpandedOutput(std::nullopt);
    scheduleChange();
}

void JobDrawerModel::addAnother()
{
    if (!m_queue || !m_key)
        return;
    // The new target's card opens at once. When the queue adds nothing, the choice stays as it
    // was.
    if (const std::optional<QUuid> added = m_queue->addSuggestedTarget(*m_key))
        setExpandedOutput(*added);
}

void JobDrawerModel::scheduleChange()
{
    // Many signals in one turn of the event loop give one changed(): adding files may fire
    // itemsChanged and groupsChanged together, yet the view reads the targets once.
    if (m_changeScheduled)
        return;
    m_changeScheduled = true;
    QMetaObject::invokeMethod(this, &JobDrawerModel::announce, Qt::QueuedConnection);
}

void JobDrawerModel::announce()
{
    // Cleared before anything is emitted, so a change made by a listener of changed() schedules a
    // new announcement instead of being lost.
    m_changeScheduled = false;
    // A drawer whose group went away (its files removed, the queue cleared) closes itself.
    if (m_queue && m_key && !found()) {
        // Asks to close once per disappearance, however many changes follow. The flag falls back
        // when the group is found again, or when there is no queue or key.
        if (!m_closedForGone) {
            m_closedForGone = true;
            close();
        }
    } else {
        m_closedForGone = false;
    }
    Q_EMIT changed();
}

void JobDrawerModel::close()
{
    // The router closes the drawer if it can; otherwise the request goes out as a signal for the
    // view's owner to act on.
    if (!RouterAccess::closeDrawer(m_router))
        Q_EMIT closeRequested();
}

} // namespace Tamble
