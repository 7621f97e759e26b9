/*
 * Keeps the list of saved presets in step with the store file and the settings, and answers which
 * preset serves a given kind or identifier. A change is made on the Preset objects first and then
 * saved; when the save fails the earlier values are put back, and setPresets publishes the
 * resulting list with its signals. Background commits and imports follow the same path, but their
 * write is handed off and its outcome is settled in a callback. Format and ad-hoc targets are
 * Preset objects kept in maps beside the list, and preset() searches all three places.
 */
#include "store/preset_store.h"

#include "platform/file_ops.h"
#include "platform/folder_bookmark.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "store/persistence_controller.h"
#include "store/preset_identity.h"
#include "store/preset_transfer.h"
#include "store/record_writer.h"
#include "recipes/format_targets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <QThreadPool>

#include <algorithm>

namespace Tamble {

PresetStore &PresetStore::shared()
{
    // Created on the first call and not deleted, so no destructor of it runs among those of other
    // statics at exit.
    static PresetStore *instance = new PresetStore(OpenedOnFirstUse{}, UserDefaults::standard());
    return *instance;
}

// Only connects. The context and the list are filled by load(), which the methods that read
// m_presets call first.
PresetStore::PresetStore(OpenedOnFirstUse, UserDefaults &defaults) : m_loaded(false), m_defaults(&defaults)
{
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this,
            &PresetStore::refreshFactoryNames);
}

void PresetStore::load() const
{
    if (m_loaded)
        return;
    // Loading happens behind const getters such as nextSortOrder, which is why the const is cast
    // away here.
    auto *self = const_cast<PresetStore *>(this);
    // Set before the work below, because setPresets calls load() again; set afterwards, the two
    // would call each other without end.
    self->m_loaded = true;
    self->m_context = &PersistenceController::shared().container().mainContext();
    // The first load can happen in the middle of a getter. Listeners hear nothing of it, since one
    // that answered the signal would ask the store again while its list is half built.
    const QSignalBlocker quiet(self);
    // The order matters: the names are refreshed on what seeding put in, and the last fetch lists
    // the outcome of both.
    self->seedFactoryPresets();
    self->refreshFactoryNames();
    self->setPresets(self->fetchPresets());
}

PresetStore::PresetStore(ModelContext *context, UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_context(context ? context : &PersistenceController::shared().container().mainContext()),
      m_defaults(&defaults)
{
    seedFactoryPresets();
    refreshFactoryNames();
    setPresets(fetchPresets());
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this,
            &PresetStore::refreshFactoryNames);
}

// The place where m_presets is replaced. Callers change and save first, then pass the list in, so
// that listeners reading the store from the signals find the new state.
void PresetStore::setPresets(const QList<Preset *> &presets)
{
    load();
    m_presets = presets;
    // The per-kind lists were built from the old list and are rebuilt when presets(kind) is next
    // asked.
    forgetKindCandidates();
    // The same preset comes through here again after each change of the list; the unique
    // connection keeps it at one.
    for (Preset *preset : presets)
        connect(preset, &Preset::recipeRawChanged, this, &PresetStore::forgetKindCandidates, Qt::UniqueConnection);
    Q_EMIT presetsChanged();
    Q_EMIT changed();
}

std::expected<QList<Preset *>, StoreError> PresetStore::fetchStored()
{
    return context()->fetchPresets();
}

QList<Preset *> PresetStore::fetchPresets()
{
    // A failed read looks like an empty list here. Code that must tell the two apart, as seed
    // does, calls fetchStored.
    return fetchStored().value_or(QList<Preset *>());
}

std::expected<void, StoreError> PresetStore::save()
{
    auto saved = context()->save();
    if (!saved)
        qCCritical(Log::app).noquote() << QStringLiteral("Could not save presets: %1").arg(saved.error().description);
    return saved;
}

// Turns the store's error into the Failure that the editing methods return. The message is logged
// in save already.
std::expected<void, PresetStore::Failure> PresetStore::saveOrFail()
{
    if (auto saved = save(); !saved)
        return std::unexpected(Failure{Failure::Kind::notSaved, saved.error().description});
    return {};
}

// Judged on the name as it would be stored: one made of tabs, spaces or control characters is
// blank, because storedName leaves nothing of it.
bool PresetStore::isBlankName(const QString &name)
{
    // QChar::isSpace covers the Unicode separators, line and paragraph breaks included.
    return storedName(name).isEmpty();
}

bool PresetStore::isEditable(const Preset *preset)
{
    // Factory presets are editable as well, since their identifiers read as stored. The preset
    // must not be null.
    return PresetIdentity::classOf(preset->id()) == PresetIdentity::Class::stored;
}

QSet<QUuid> PresetStore::deletedFactoryIDs() const
{
    QSet<QUuid> ids;
    for (const QString &text : m_defaults->stringList(QString::fromLatin1(kDeletedFactoryPresetsKey))) {
        // An entry that does not read as an identifier is passed over, and the set makes a
        // repeated one count once.
        if (const auto id = PresetIdentity::fromText(text))
            ids.insert(*id);
    }
    return ids;
}

std::expected<void, PresetStore::Failure> PresetStore::seedFactoryPresets()
{
    return seed(false);
}

// Adds the factory presets that are neither stored nor remembered as deleted, then closes up the
// sort orders. takeBackUnsaved decides what a refused write leaves behind: true removes the new
// presets again, false keeps them in memory.
std::expected<void, PresetStore::Failure> PresetStore::seed(bool takeBackUnsaved)
{
    const QSet<QUuid> deleted = deletedFactoryIDs();
    const auto stored = fetchStored();
    if (!stored) {
        // An unreadable list is not an empty one: seeding now would put factory presets over the
        // user's own versions of them.
        qCCritical(Log::app).noquote()
            << QStringLiteral("Could not read the saved presets; factory presets not added: %1")
                   .arg(stored.error().description);
        return std::unexpected(Failure{Failure::Kind::notSaved, stored.error().description});
    }
    migrateFactoryPresets(*stored);

    QSet<QUuid> storedIDs;
    int highest = -1;
    for (const Preset *preset : *stored) {
        storedIDs.insert(preset->id());
        highest = std::max(highest, preset->sortOrder());
    }
    QList<PresetSpec> missing;
    for (const PresetSpec &spec : PresetSpec::all()) {
        if (!storedIDs.contains(spec.id) && !deleted.contains(spec.id))
            missing.append(spec);
    }
    if (missing.isEmpty())
        return {};

    int next = highest + 1;
    QList<Preset *> inserted;
    for (const PresetSpec &spec : std::as_const(missing)) {
        Preset *preset = Preset::fromSpec(spec);
        // In an empty store the presets keep the order that fromSpec gave them. Otherwise they go
        // behind what is there: with 7 as the highest order, the new ones get 8, 9 and so on.
        if (!stored->isEmpty())
            preset->setSortOrder(next++);
        // A preset the context did not take has no other owner and is deleted here.
        if (context()->insert(preset))
            inserted.append(preset);
        else
            delete preset;
    }
    // At a start the factory presets are kept in memory even when the file refuses them: the program
    // is of no use without presets. The restore command the user gave takes them back instead.
    if (auto saved = saveOrFail(); !saved) {
        if (takeBackUnsaved) {
            for (Preset *preset : std::as_const(inserted))
                context()->remove(preset);
        }
        return saved;
    }

    // Read again so that old and new presets are numbered together, by their position in the
    // store's list.
    const auto all = fetchStored();
    // The presets are saved by now, so a failed reading here does not make the seeding a failure.
    if (!all)
        return {};
    QList<std::pair<Preset *, int>> renumbered;
    for (int position = 0; position < all->size(); ++position) {
        // Orders read as 0, 2, 5 become 0, 1, 2. Only the second and third are changed and noted
        // for going back.
        if (all->at(position)->sortOrder() != position) {
            renumbered.append({all->at(position), all->at(position)->sortOrder()});
            all->at(position)->setSortOrder(position);
        }
    }
    // The presets are in; only the closing up of the numbers failed, which the next change repeats.
    if (auto saved = save(); !saved && takeBackUnsaved) {
        for (const auto &[preset, order] : std::as_const(renumbered))
            preset->setSortOrder(order);
    }
    return {};
}

// Brings one factory preset saved with earlier contents up to date: its kinds and its name, each
// only where it still has the earlier value.
void PresetStore::migrateFactoryPresets(const QList<Preset *> &stored)
{
    // Taken by its position in the list of specs: a spec put in front of it would turn this
    // migration onto another preset.
    const PresetSpec spec = PresetSpec::all().at(6); // images_to_pdf
    const auto it = std::find_if(stored.cbegin(), stored.cend(), [&](const Preset *p) { return p->id() == spec.id; });
    if (it == stored.cend())
        return;
    Preset *preset = *it;
    bool changed = false;

    ConvertRecipe recipe = preset->recipe();
    // Only the exact earlier combination is widened, one merged PDF made from images alone. A
    // recipe with other kinds or another merge is left as the user set it.
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF && recipe.appliesTo == QSet<InputKind>{InputKind::image}) {
        recipe.appliesTo = {InputKind::image, InputKind::pdf};
        const QByteArray before = preset->recipeRaw();
        preset->setRecipe(recipe);
        // The stored bytes decide whether there is anything to write.
        changed = preset->recipeRaw() != before;
    }
    static const QStringList earlierNames = {
        QStringLiteral("Images into one PDF"), QStringLiteral("Görselleri tek PDF yap"),
        QStringLiteral("Bilder in ein PDF"), QStringLiteral("Imágenes en un PDF")};
    // A name outside this list is taken as the user's own and stays.
    if (earlierNames.contains(preset->name())) {
        const QString current = TambleLocalizedBundle::localizedString(spec.nameKey);
        if (current != preset->name()) {
            preset->setName(current);
            changed = true;
        }
    }
    if (changed)
        save();
}

// Moves factory names to the current language, at loading and at each language switch.
void PresetStore::refreshFactoryNames()
{
    const QList<Preset *> stored = fetchPresets();
    // Empty means that nothing is stored or that the reading failed; neither leaves a name to
    // change.
    if (stored.isEmpty())
        return;
    bool changed = false;
    for (Preset *preset : stored) {
        const auto spec = PresetSpec::withID(preset->id());
        // Presets the user made have no spec and keep their names.
        if (!spec)
            continue;
        const QString current = TambleLocalizedBundle::localizedString(spec->nameKey);
        if (preset->name() == current)
            continue;
        // A name the user chose is not the factory name in any language, and stays.
        if (spec->localizedNames().contains(preset->name())) {
            preset->setName(current);
            changed = true;
        }
    }
    // Without a renamed preset there is no write and no signal, so views are not disturbed.
    if (changed) {
        save();
        setPresets(fetchPresets());
    }
}

std::expected<void, PresetStore::Failure> PresetStore::restoreFactoryPresets()
{
    const QString key = QString::fromLatin1(kDeletedFactoryPresetsKey);
    const QStringList deleted = m_defaults->stringList(key);
    // Removed before seeding, because seed reads this key through deletedFactoryIDs and would skip
    // the presets named there.
    m_defaults->remove(key);
    auto seeded = seed(true);
    // Still deleted as far as the file goes, so the command stays on offer.
    if (!seeded && !deleted.isEmpty())
        m_defaults->set(key, deleted);
    // Runs after a failure too: seed may have taken presets out again, and the list must show what
    // the context holds.
    setPresets(fetchPresets());
    return seeded;
}

QSet<QUuid> PresetStore::listedIDs() const
{
    load();
    QSet<QUuid> ids;
    ids.reserve(m_presets.size());
    for (const Preset *preset : std::as_const(m_presets))
        ids.insert(preset->id());
    return ids;
}

// Draws until the identifier is not in the set. It does not add the result to the set; insertNew
// does that for the presets it makes.
QUuid PresetStore::freshUserPresetID(const QSet<QUuid> &taken)
{
    for (;;) {
        const QUuid id = PresetIdentity::makeUserPresetID();
        if (!taken.contains(id))
            return id;
    }
}

QUuid PresetStore::freshUserPresetID() const
{
    return freshUserPresetID(listedIDs());
}

int PresetStore::nextSortOrder() const
{
    load();
    int sortOrder = 0;
    // One past the highest order: 0, 3, 4 give 5, and an empty list gives 0. Gaps are not filled,
    // so that a new preset comes last.
    for (const Preset *preset : std::as_const(m_presets))
        sortOrder = std::max(sortOrder, preset->sortOrder() + 1);
    return sortOrder;
}

namespace {

// At most `length` UTF-16 units of the text, never half a surrogate pair, trimmed.
QString cutTo(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text.trimmed();
    // A negative length, possible when a suffix is longer than the cap, counts as 0.
    qsizetype cut = std::max<qsizetype>(0, length);
    // Two letters and an emoji take 4 units. Cut to 3, the text would end on the emoji's first
    // half, so the cut moves back to 2.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut).trimmed();
}

} // namespace

// Gives the name as the store keeps it: leading blanks and control characters dropped, inner ones
// made spaces, the rest cut to the cap. A tab, "A", a line break and "B" become "A B".
QString PresetStore::storedName(const QString &name)
{
    // Only the first characters after the leading blanks can be kept: a name of megabytes is not
    // walked whole.
    qsizetype start = 0;
    while (start < name.size() && (name.at(start).isSpace() || name.at(start).category() == QChar::Other_Control))
        ++start;
    // A line break or a tab would split a row of the list or an entry of a menu.
    QString flat = name.mid(start, kMaxNameLength + 1);
    // One character is put for one, so the length stays the same.
    for (QChar &c : flat) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    flat = flat.trimmed();
    // The text was taken one unit longer than the cap. With exactly the cap, cutTo would return it
    // as short enough and could leave half a surrogate pair at its end.
    return cutTo(flat, kMaxNameLength);
}

// Makes a preset and puts it into the context without saving. The caller saves, and takes the
// returned preset out again if that fails. The identifiers used are added to taken, so one set can
// serve a whole import.
Preset *PresetStore::insertNew(const QUuid &id, const QString &name, const QString &symbolName,
                               const QByteArray &recipeRaw, int sortOrder, QSet<QUuid> &taken,
                               const QSet<QUuid> *storedIDs)
{
    const auto insert = [&](Preset *preset) {
        // An import passes the stored identifiers it fetched once for all its entries; single
        // additions pass none.
        return storedIDs ? context()->insert(preset, *storedIDs) : context()->insert(preset);
    };
    const QString stored = storedName(name);
    // An identifier that reads as a format target or an ad-hoc target could never be edited or
    // deleted again, so such a preset is stored under a fresh one.
    const bool usable = PresetIdentity::classOf(id) == PresetIdentity::Class::stored && !taken.contains(id);
    const QUuid storedID = usable ? id : freshUserPresetID(taken);
    // Noted before the insert, so that the second attempt below cannot draw the refused identifier
    // again.
    taken.insert(storedID);
    auto *preset = new Preset(storedID, stored, symbolName, sortOrder, false, false, recipeRaw);
    if (!insert(preset)) {
        // Identifiers are unique in the store: a taken one would make every later save fail.
        delete preset;
        const QUuid fresh = freshUserPresetID(taken);
        taken.insert(fresh);
        preset = new Preset(fresh, stored, symbolName, sortOrder, false, false, recipeRaw);
        insert(preset);
    }
    return preset;
}

// The preset may end up under another identifier than the one asked for, when that one is taken or
// reads as a target. Callers should read it from the returned preset.
std::expected<Preset *, PresetStore::Failure> PresetStore::add(const QUuid &id, const QString &name,
                                                               const QString &symbolName, const ConvertRecipe &recipe)
{
    if (isBlankName(name))
        return std::unexpected(Failure{Failure::Kind::blankName, QStringLiteral("a preset needs a name")});
    QSet<QUuid> taken = listedIDs();
    Preset *preset = insertNew(id, name, symbolName, encodeRecipeRaw(recipe), nextSortOrder(), taken);
    if (auto saved = saveOrFail(); !saved) {
        // Taken out before the list is fetched, so that a failed addition does not show up in it.
        context()->remove(preset);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    setPresets(fetchPresets());
    return preset;
}

// Applies the edit in place when the preset is editable. With no preset, or with a format or
// ad-hoc target, the edit becomes a new preset at the end of the list.
std::expected<Preset *, PresetStore::Failure> PresetStore::commit(const Edit &edit, Preset *editing)
{
    if (isBlankName(edit.name))
        return std::unexpected(Failure{Failure::Kind::blankName, QStringLiteral("a preset needs a name")});
    if (editing && isEditable(editing)) {
        // The values to put back if the file refuses the change, read before the setters below
        // overwrite them.
        const QString name = editing->name();
        const QString symbolName = editing->symbolName();
        const QByteArray recipeRaw = editing->recipeRaw();
        const bool shows = editing->showsInFinderMenu();
        editing->setName(storedName(edit.name));
        editing->setSymbolName(edit.symbolName);
        editing->setRecipe(edit.recipe);
        // Leaving the menu needs no check, but joining it needs a free place. In a full menu the
        // flag stays as it was and the rest of the edit is saved all the same.
        if (edit.showsInFinderMenu != shows
            && (!edit.showsInFinderMenu || finderMenuCount() < kFinderMenuLimit))
            editing->setShowsInFinderMenu(edit.showsInFinderMenu);
        if (auto saved = saveOrFail(); !saved) {
            editing->setName(name);
            editing->setSymbolName(symbolName);
            // The raw bytes go back as they were; encoding a decoded recipe again need not give
            // the same ones.
            editing->setRecipeRaw(recipeRaw);
            editing->setShowsInFinderMenu(shows);
            setPresets(fetchPresets());
            return std::unexpected(saved.error());
        }
        setPresets(fetchPresets());
        return editing;
    }
    QSet<QUuid> taken = listedIDs();
    // The new preset enters m_presets only with setPresets further down, so finderMenuCount below
    // counts the other presets.
    Preset *preset =
        insertNew(freshUserPresetID(taken), edit.name, edit.symbolName, encodeRecipeRaw(edit.recipe), nextSortOrder(), taken);
    // Left out of a full menu, the preset is stored all the same.
    if (edit.showsInFinderMenu && finderMenuCount() < kFinderMenuLimit)
        preset->setShowsInFinderMenu(true);
    if (auto saved = saveOrFail(); !saved) {
        context()->remove(preset);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    setPresets(fetchPresets());
    return preset;
}

// Changes the preset at once and lets the file follow. m_latestCommit holds the number of each
// preset's newest save under way, and m_lastWritten the values to return to if that save fails. On
// the direct paths done is called before this returns.
void PresetStore::commitInBackground(const Edit &edit, Preset *editing, CommitDone done)
{
    // Only a valid edit of an editable preset in a store with a file can be written in the
    // background. The rest goes through commit, which also gives the errors for a blank name.
    if (!editing || !isEditable(editing) || isBlankName(edit.name) || !context()->filePath()) {
        done(commit(edit, editing));
        return;
    }
    // The callback looks the preset up again by its identifier, since it may have been deleted by
    // then.
    const QUuid id = editing->id();
    // What the file holds, kept while saves are on their way, to go back to when they fail.
    if (!m_latestCommit.contains(id))
        m_lastWritten.insert(id, Written{editing->name(), editing->symbolName(), editing->recipeRaw(),
                                         editing->showsInFinderMenu()});
    editing->setName(storedName(edit.name));
    editing->setSymbolName(edit.symbolName);
    editing->setRecipe(edit.recipe);
    if (edit.showsInFinderMenu != editing->showsInFinderMenu()
        && (!edit.showsInFinderMenu || finderMenuCount() < kFinderMenuLimit))
        editing->setShowsInFinderMenu(edit.showsInFinderMenu);
    // Read back from the preset, not from the edit: the name has been tidied, and the menu flag
    // may have stayed as it was.
    const Written written{editing->name(), editing->symbolName(), editing->recipeRaw(), editing->showsInFinderMenu()};
    // Each commit gets a higher number, by which the callback can tell whether a later one has
    // followed for the same preset.
    const quint64 number = ++m_commits;
    m_latestCommit.insert(id, number);
    QPointer<PresetStore> self(this);
    const bool handed = context()->writeChangedPresetInBackground(
        editing, [self, id, number, written, done](const std::optional<QString> &failure) {
            // With the store gone there is nothing left to settle, and done is not called.
            if (!self)
                return;
            // Say commits 4 and 5 change one preset. When 4 lands, its values become the ones to
            // go back to; when 5 then fails, the preset returns to them. When 4 fails while 5 is
            // under way, the values of 5 stay.
            const bool latest = self->m_latestCommit.value(id) == number;
            // Null when the preset has left the list meanwhile; done then hears of a successful
            // write without a preset.
            Preset *preset = self->preset(id);
            if (!failure) {
                if (latest) {
                    self->m_latestCommit.remove(id);
                    self->m_lastWritten.remove(id);
                } else {
                    // A later commit is still under way, so only the values to fall back on move
                    // forward.
                    self->m_lastWritten.insert(id, written);
                }
                done(preset);
                return;
            }
            qCCritical(Log::app).noquote() << QStringLiteral("Could not save presets: %1").arg(*failure);
            if (latest) {
                // take also removes the entry, so the next commit notes afresh what the file
                // holds.
                const Written before = self->m_lastWritten.take(id);
                self->m_latestCommit.remove(id);
                if (preset) {
                    preset->setName(before.name);
                    preset->setSymbolName(before.symbolName);
                    preset->setRecipeRaw(before.recipeRaw);
                    preset->setShowsInFinderMenu(before.showsInFinderMenu);
                    self->setPresets(self->fetchPresets());
                }
            }
            done(std::unexpected(Failure{Failure::Kind::notSaved, *failure}));
        });
    if (!handed) {
        // Not in the file yet: written with everything else pending.
        m_latestCommit.remove(id);
        // Holds the values from before this edit, noted above, for the case that the direct save
        // fails as well.
        const Written before = m_lastWritten.take(id);
        if (auto saved = saveOrFail(); !saved) {
            editing->setName(before.name);
            editing->setSymbolName(before.symbolName);
            editing->setRecipeRaw(before.recipeRaw);
            editing->setShowsInFinderMenu(before.showsInFinderMenu);
            setPresets(fetchPresets());
            done(std::unexpected(saved.error()));
            return;
        }
        setPresets(fetchPresets());
        done(editing);
        return;
    }
    // The list shows the edit while the write is still under way; the callback publishes it again
    // only after putting values back.
    setPresets(fetchPresets());
}

std::expected<Preset *, PresetStore::Failure> PresetStore::duplicate(Preset *preset)
{
    // Read once at the start: the copy's place and the shifting below are both worked out from it.
    const int copiedOrder = preset->sortOrder();
    auto *copy = new Preset(freshUserPresetID(), copyName(preset->name()), preset->symbolName(),
                            copiedOrder, false, false, encodeRecipeRaw(preset->recipe()));
    context()->insert(copy);
    QList<Preset *> shifted;
    // The copy is not in m_presets yet and so is not shifted itself. With orders 0, 1, 2, copying
    // the preset at 1 moves 2 to 3 and gives the copy 2.
    for (Preset *other : std::as_const(m_presets)) {
        if (other->sortOrder() > copiedOrder) {
            other->setSortOrder(other->sortOrder() + 1);
            shifted.append(other);
        }
    }
    copy->setSortOrder(copiedOrder + 1);
    if (auto saved = saveOrFail(); !saved) {
        context()->remove(copy);
        // Only the presets that were moved up go down again.
        for (Preset *other : std::as_const(shifted))
            other->setSortOrder(other->sortOrder() - 1);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    setPresets(fetchPresets());
    return copy;
}

// Destination counts in the list as it is before the move, so it can be as large as the list's
// size, meaning the end.
std::expected<void, PresetStore::Failure> PresetStore::move(const QList<int> &offsets, int destination)
{
    load();
    QList<int> positions = offsets;
    std::sort(positions.begin(), positions.end());
    // unique drops neighbours only, which is why the positions are sorted first. A position named
    // twice must count once in the sum for the destination.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.removeIf([&](int p) { return p < 0 || p >= m_presets.size(); });

    QList<Preset *> moved;
    QList<Preset *> rest;
    for (int i = 0; i < m_presets.size(); ++i)
        (positions.contains(i) ? moved : rest).append(m_presets.at(i));
    const auto before = std::count_if(positions.cbegin(), positions.cend(), [&](int p) { return p < destination; });
    // The presets taken from before the destination no longer count. From A B C D, moving 0 and 2
    // to 4 leaves B D and inserts at 4 - 2 = 2, giving B D A C. The clamp keeps a destination
    // outside the list at one of its ends.
    const qsizetype insertAt = std::clamp<qsizetype>(destination - before, 0, rest.size());
    for (qsizetype i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));

    QList<std::pair<Preset *, int>> earlier;
    // The whole list is renumbered from 0, which also closes earlier gaps. Each old order is
    // noted, so that a failed save can put all of them back.
    for (int i = 0; i < rest.size(); ++i) {
        earlier.append({rest.at(i), rest.at(i)->sortOrder()});
        rest.at(i)->setSortOrder(i);
    }
    if (auto saved = saveOrFail(); !saved) {
        for (const auto &[preset, order] : std::as_const(earlier))
            preset->setSortOrder(order);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    setPresets(fetchPresets());
    return {};
}

std::expected<void, PresetStore::Failure> PresetStore::deletePreset(Preset *preset)
{
    if (!isEditable(preset))
        return std::unexpected(Failure{Failure::Kind::refused, QStringLiteral("not an editable preset")});
    // The preset is used further down, to restore it or to read its identifier, so it has to
    // outlive its removal from the context.
    context()->remove(preset);
    if (auto saved = saveOrFail(); !saved) {
        context()->restore(preset);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    // Remembered only once the preset is really gone, so a restore cannot bring back a second one.
    if (preset->isFactory()) {
        // The setting is replaced as a whole, so the earlier deletions are read back and written
        // with the new one.
        QSet<QUuid> deleted = deletedFactoryIDs();
        deleted.insert(preset->id());
        QStringList texts;
        for (const QUuid &id : std::as_const(deleted))
            texts.append(PresetIdentity::text(id));
        m_defaults->set(QString::fromLatin1(kDeletedFactoryPresetsKey), texts);
    }
    setPresets(fetchPresets());
    return {};
}

std::expected<void, PresetStore::Failure> PresetStore::setShowsInFinderMenu(bool shows, Preset *preset)
{
    if (!isEditable(preset))
        return std::unexpected(Failure{Failure::Kind::refused, QStringLiteral("not an editable preset")});
    // A preset that is in the menu already may be set again when the menu is full; only a further
    // one is refused.
    if (shows && finderMenuCount() >= kFinderMenuLimit && !preset->showsInFinderMenu())
        return std::unexpected(Failure{Failure::Kind::refused, QStringLiteral("the menu is full")});
    const bool before = preset->showsInFinderMenu();
    preset->setShowsInFinderMenu(shows);
    if (auto saved = saveOrFail(); !saved) {
        preset->setShowsInFinderMenu(before);
        setPresets(fetchPresets());
        return std::unexpected(saved.error());
    }
    setPresets(fetchPresets());
    return {};
}

QString PresetStore::copyName(const QString &name)
{
    // The suffix stays on: the name gives up what the length cap asks.
    const qsizetype suffix = PresetTransfer::copyName(QString()).size();
    // The suffix is measured by copying an empty name. If the cap were 100 units and the suffix 5,
    // the name would keep at most 95.
    return storedName(PresetTransfer::copyName(cutTo(storedName(name), kMaxNameLength - suffix)));
}

QString PresetStore::importedName(const QString &name, bool asCopy)
{
    // A file may hold a blank name. Where add refuses one, an import puts a localized name in its
    // place and goes on.
    QString stored = storedName(name);
    if (stored.isEmpty())
        stored = localized("settings.presets.imported_name");
    return asCopy ? copyName(stored) : stored;
}

std::expected<PresetTransfer::Decoded, PresetTransfer::Failure>
PresetStore::importDocument(const PresetTransfer::Document &document)
{
    return importPrepared(prepareImport(document));
}

// Does the part of an import that needs no store object, so PresetImport can run it on a pool
// thread. It changes no preset; stageImport does that with the result.
PresetStore::PreparedImport PresetStore::prepareImport(const PresetTransfer::Document &document,
                                                       const std::function<void(double)> &progress,
                                                       std::stop_token stop)
{
    // A fixed folder comes from someone else's machine and was never chosen here: it is kept only
    // where it exists and takes new files, made into a bookmark of this machine's folder; otherwise
    // the preset saves beside the originals. Either way the caller tells the user. Each folder is
    // looked at once, however many presets name it.
    struct FolderVerdict
    {
        bool usable = false;
        QString folder;
        QByteArray bookmark;
    };
    // Keyed by the folder after its bookmark is resolved, so that presets with different bookmarks
    // for one folder share a verdict.
    QHash<QString, FolderVerdict> verdicts;
    const auto verdictFor = [&](const ConvertRecipe::Destination::Fixed &fixed) {
        QString folder = fixed.path;
        // Where the bookmark resolves, its folder is used instead of the path written beside it.
        if (const auto resolved = FolderBookmark().resolve(fixed.bookmark))
            folder = resolved->url;
        if (const auto it = verdicts.constFind(folder); it != verdicts.cend())
            return *it;
        // Starts out as refused but keeps the folder, which the caller needs for telling the user
        // what was dropped.
        FolderVerdict verdict{false, folder, {}};
        // A path through ".." is refused, not resolved: it could lead anywhere on this machine.
        if (isDirectFolderPath(folder) && QFileInfo(folder).isDir() && FileOps::canCreateFileIn(folder)) {
            verdict.usable = true;
            verdict.folder = QDir::cleanPath(folder);
            // Without a bookmark the folder still counts as usable and is kept by its path, with
            // empty bookmark bytes.
            verdict.bookmark = FolderBookmark().makeBookmark(verdict.folder).value_or(QByteArray());
        } else {
            qCWarning(Log::access) << "An imported preset's fixed folder cannot be used here; it saves beside the originals";
        }
        // Refusals are kept too, so the disk is asked and the warning logged once per folder.
        verdicts.insert(folder, verdict);
        return verdict;
    };

    // The entries run parallel to document.presets: stageImport reads both by the same index, so
    // an entry must not be skipped in one of them alone.
    PreparedImport prepared;
    prepared.document = document;
    prepared.entries.reserve(document.presets.size());
    const qsizetype total = document.presets.size();
    for (qsizetype i = 0; i < total && !stop.stop_requested(); ++i) {
        const PresetTransfer::Entry &entry = document.presets.at(i);
        // Both names are made now, because only stageImport finds out whether the entry clashes
        // and comes in as a copy.
        PreparedImport::Entry ready{{}, importedName(entry.name, false), importedName(entry.name, true), {}, {}};
        ConvertRecipe recipe = entry.recipe;
        // A recipe limited to certain source types is no candidate for a kind's default, so its
        // kinds stay empty. The rule must match the one in presets(kind), which trusts these
        // values.
        if (!recipe.sourceTypes || recipe.sourceTypes->isEmpty())
            ready.defaultKinds = recipe.appliesTo;
        if (const auto *fixed = std::get_if<ConvertRecipe::Destination::Fixed>(&recipe.destination.value)) {
            const FolderVerdict folder = verdictFor(*fixed);
            recipe.destination = folder.usable ? ConvertRecipe::Destination::fixed(folder.bookmark, folder.folder)
                                               : ConvertRecipe::Destination::sameFolder();
            ready.folder = std::pair(folder.folder, folder.usable);
        }
        // Encoded only now, so that the stored bytes hold the destination chosen above.
        ready.recipeRaw = encodeRecipeRaw(recipe);
        prepared.entries.append(std::move(ready));
        // Reported every 256 entries: a document of 1000 reports at 256, 512 and 768, and then the
        // full 1.0 after the loop.
        if (progress && (i + 1) % 256 == 0)
            progress(double(i + 1) / double(total));
    }
    // What a stop request left unprepared is not imported.
    prepared.document.presets.resize(prepared.entries.size());
    if (progress)
        progress(1.0);
    return prepared;
}

// Puts the prepared presets into the context but neither saves nor lists them. The caller writes
// them in its own way and then calls finishImport with the outcome.
PresetStore::StagedImport PresetStore::stageImport(const PreparedImport &prepared)
{
    QSet<QUuid> taken = listedIDs();
    // New entries go in first and take their identifiers; the copies' fresh ones avoid them.
    const QList<PresetTransfer::Entry> &entries = prepared.document.presets;
    // Settled against the listed presets before anything is inserted, so the entries of this
    // import do not count as stored ones.
    const QList<bool> clashes = PresetTransfer::clashes(prepared.document, taken);
    StagedImport staged;
    PresetTransfer::Decoded &decoded = staged.decoded;
    for (qsizetype i = 0; i < entries.size(); ++i)
        (clashes.at(i) ? decoded.clashingEntries : decoded.newEntries).append(entries.at(i));

    // One run of numbers serves both loops below. If the list ends at 9, three entries get 10, 11
    // and 12, with the clashing ones last.
    int sortOrder = nextSortOrder();
    staged.added.reserve(prepared.entries.size());
    // Fetched once for the whole import and passed to each insertion.
    const QSet<QUuid> storedIDs = context()->storedPresetIDs();
    const auto addImported = [&](const QUuid &id, const QString &name, qsizetype index) {
        const PreparedImport::Entry &ready = prepared.entries.at(index);
        Preset *preset =
            insertNew(id, name, entries.at(index).symbolName, ready.recipeRaw, sortOrder++, taken, &storedIDs);
        // Its kinds are known already: the presets window need not decode its recipe for them.
        m_candidacies.insert(preset, {ready.recipeRaw, ready.defaultKinds});
        staged.added.append(preset);
        if (ready.folder)
            (ready.folder->second ? decoded.keptFolders : decoded.droppedFolders).append({preset->name(), ready.folder->first});
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!clashes.at(i))
            addImported(entries.at(i).id, prepared.entries.at(i).name, i);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (clashes.at(i))
            addImported(freshUserPresetID(taken), prepared.entries.at(i).copyName, i);
    }
    return staged;
}

// Ends an import on either path. A failure drops the staged presets' cached kinds and lists the
// store afresh; a success adds the presets to the list.
std::expected<PresetTransfer::Decoded, PresetTransfer::Failure>
PresetStore::finishImport(StagedImport staged, const std::optional<QString> &failure)
{
    if (failure) {
        // These entries are keyed by pointer and must not outlast presets that were not kept.
        for (Preset *preset : std::as_const(staged.added))
            m_candidacies.remove(preset);
        setPresets(fetchPresets());
        return std::unexpected(PresetTransfer::Failure::notSaved(*failure));
    }
    // The new presets come after every listed one (their sort orders follow the list's last): the
    // list grows by them without being read from the file again.
    QList<Preset *> presets = m_presets;
    // A set, because searching the whole list for each added preset would take very long with
    // thousands of both.
    const QSet<Preset *> listed(presets.cbegin(), presets.cend());
    for (Preset *preset : std::as_const(staged.added)) {
        if (!listed.contains(preset)) // a read of the file meanwhile may have listed it already
            presets.append(preset);
    }
    setPresets(presets);
    // A member is not moved by a plain return, so the move is written out to spare copying the
    // entries.
    return std::move(staged.decoded);
}

std::expected<PresetTransfer::Decoded, PresetTransfer::Failure>
PresetStore::importPrepared(const PreparedImport &prepared)
{
    StagedImport staged = stageImport(prepared);
    // An empty document causes no write and no change signal.
    if (staged.added.isEmpty())
        return staged.decoded;
    // One write for the whole document: all of it is in the file, or none of it.
    if (auto saved = saveOrFail(); !saved) {
        for (Preset *preset : std::as_const(staged.added))
            context()->remove(preset);
        return finishImport(std::move(staged), saved.error().description);
    }
    return finishImport(std::move(staged), std::nullopt);
}

// Stages on the calling thread, writes on a pool thread and finishes on the main thread. Without a
// file, or with nothing to add, done is called before this returns.
void PresetStore::importPreparedInBackground(
    const PreparedImport &prepared,
    std::function<void(const std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> &)> done)
{
    const std::optional<QString> file = context()->filePath();
    if (!file) {
        done(importPrepared(prepared));
        return;
    }
    // Shared, because the pool task carries it along and the main thread finishes with it.
    auto staged = std::make_shared<StagedImport>(stageImport(prepared));
    if (staged->added.isEmpty()) {
        done(staged->decoded);
        return;
    }
    // Writing twenty thousand presets takes the disk a while, more so on a busy machine: the rows go
    // to the file on a connection of their own, and the window's thread stays free meanwhile.
    QList<QVariantList> rows = context()->handOffInsertedPresets(staged->added);
    QPointer<PresetStore> self(this);
    // The task works on the rows and the file path alone. The Preset objects belong to the main
    // thread, so the staged import is only passed through.
    QThreadPool::globalInstance()->start([self, staged, done = std::move(done), rows = std::move(rows), file = *file] {
        const auto written = withStoreConnection(file, [&](QSqlDatabase &database) {
            return ModelContext::writePresets(database, rows);
        });
        std::optional<QString> failure;
        if (!written)
            failure = written.error().description;
        // Posted to the application object, which does not depend on the store still being there.
        // The pointer to the store is checked on the main thread only.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, staged, done, failure] {
            if (!self)
                return;
            if (failure)
                qCCritical(Log::app).noquote() << QStringLiteral("Could not save presets: %1").arg(*failure);
            // The context learns the outcome first, because after a failure finishImport fetches
            // the list from it.
            self->context()->presetsWritten(staged->added, !failure);
            done(self->finishImport(std::move(*staged), failure));
        }, Qt::QueuedConnection);
    });
}

int PresetStore::finderMenuCount() const
{
    load();
    return int(std::count_if(m_presets.cbegin(), m_presets.cend(), [](const Preset *p) { return p->showsInFinderMenu(); }));
}


// ---- Per-kind defaults, format targets and ad-hoc targets -------------------------------------

QString PresetStore::defaultPresetKey(InputKind kind)
{
    // The kind's name is part of the saved key: another spelling would lose sight of the choices
    // made under the old one.
    return QStringLiteral("tamble.defaultPreset.") + name(kind);
}

// Gives the presets that can be a kind's default, in list order. The lists for all kinds are built
// together on the first call and kept until forgetKindCandidates.
QList<Preset *> PresetStore::presets(InputKind kind) const
{
    load();
    if (!m_kindCandidates) {
        QHash<InputKind, QList<Preset *>> candidates;
        QHash<const Preset *, Candidacy> candidacies;
        candidacies.reserve(m_presets.size());
        for (Preset *preset : m_presets) {
            // A preset without an entry gets an empty one, whose null bytes send it to the
            // decoding below.
            Candidacy candidacy = m_candidacies.value(preset);
            // Only a preset whose recipe changed since is decoded again.
            if (candidacy.recipeRaw.isNull() || candidacy.recipeRaw != preset->recipeRaw()) {
                const ConvertRecipe recipe = preset->recipe();
                candidacy = {preset->recipeRaw(), {}};
                if (!recipe.sourceTypes || recipe.sourceTypes->isEmpty())
                    candidacy.kinds = recipe.appliesTo;
            }
            for (InputKind each : std::as_const(candidacy.kinds))
                candidates[each].append(preset);
            candidacies.insert(preset, std::move(candidacy));
        }
        // The map is replaced by one made from the present list, so entries of presets that have
        // gone fall away.
        m_candidacies = std::move(candidacies);
        m_kindCandidates = std::move(candidates);
    }
    return m_kindCandidates->value(kind);
}

void PresetStore::forgetKindCandidates()
{
    // Only the lists are dropped. m_candidacies stays, so that rebuilding them decodes just the
    // recipes whose bytes have changed.
    m_kindCandidates.reset();
}

namespace {

// The factory preset that stands in as a kind's default: web image, shrink PDF, send video, share audio.
QUuid factoryDefaultID(InputKind kind)
{
    switch (kind) {
    case InputKind::image:
        return PresetIdentity::factoryPresetID(2);
    case InputKind::pdf:
        return PresetIdentity::factoryPresetID(5);
    case InputKind::video:
        return PresetIdentity::factoryPresetID(9);
    case InputKind::audio:
        return PresetIdentity::factoryPresetID(13);
    }
    return {};
}

Preset *withID(const QList<Preset *> &presets, const QUuid &id)
{
    const auto it = std::find_if(presets.cbegin(), presets.cend(), [&](const Preset *p) { return p->id() == id; });
    return it == presets.cend() ? nullptr : *it;
}

} // namespace

// Tries the user's choice, then the kind's factory preset, then the first candidate in the list.
// Null means that no preset qualifies for the kind.
Preset *PresetStore::defaultPreset(InputKind kind)
{
    const QList<Preset *> candidates = presets(kind);
    if (const auto text = m_defaults->stringValue(defaultPresetKey(kind))) {
        if (const auto id = PresetIdentity::fromText(*text)) {
            // The chosen preset may have been deleted, or its recipe changed to other kinds. It is
            // then passed over, while the setting stays and applies again once the preset
            // qualifies.
            if (Preset *found = preset(*id); found && withID(candidates, *id))
                return found;
        }
    }
    if (Preset *factory = withID(candidates, factoryDefaultID(kind)))
        return factory;
    return candidates.isEmpty() ? nullptr : candidates.first();
}

void PresetStore::setDefaultPreset(const std::optional<QUuid> &id, InputKind kind)
{
    // No identifier clears the choice, and defaultPreset goes back to the factory preset.
    if (!id) {
        m_defaults->remove(defaultPresetKey(kind));
        Q_EMIT changed();
        return;
    }
    // A target, or a preset that is no candidate for this kind, leaves the setting as it is and
    // sends no signal.
    if (PresetIdentity::classOf(*id) != PresetIdentity::Class::stored || !withID(presets(kind), *id))
        return;
    m_defaults->set(defaultPresetKey(kind), PresetIdentity::text(*id));
    Q_EMIT changed();
}

// Looks in the saved list, then among the ad-hoc targets, then among the format targets. Null when
// none of them has the identifier.
Preset *PresetStore::preset(const QUuid &id)
{
    load();
    if (Preset *saved = withID(m_presets, id))
        return saved;
    if (Preset *adHoc = m_adHocTargets.value(id))
        return adHoc;
    return formatPreset(id);
}

QList<Preset *> PresetStore::formatPresets(InputKind kind)
{
    const QString language = currentUILanguageCode();
    // The targets are built with their names, so a language switch calls for new ones.
    if (m_formatCacheLanguage != language) {
        // The presets handed out before keep their names; they stay alive with the store.
        m_formatCache.clear();
        m_formatCacheLanguage = language;
    }
    if (const auto it = m_formatCache.constFind(kind); it != m_formatCache.cend())
        return *it;
    QList<Preset *> built;
    // The store is passed as their parent and each list is cached, so repeated calls return the
    // same pointers until the language changes.
    for (const FormatTargetSpec &target : FormatTargets::targets(kind))
        built.append(new Preset(target.id, target.name, target.symbolName, -1, false, false,
                                encodeRecipeRaw(target.recipe), this));
    m_formatCache.insert(kind, built);
    return built;
}

Preset *PresetStore::formatPreset(const QUuid &id)
{
    if (PresetIdentity::classOf(id) != PresetIdentity::Class::formatTarget)
        return nullptr;
    // The kind is not known from the identifier here, so each kind's list is searched, and built
    // if this is its first use.
    for (InputKind kind : allCases<InputKind>()) {
        if (Preset *found = withID(formatPresets(kind), id))
            return found;
    }
    return nullptr;
}

Preset *PresetStore::makeAdHocPreset(const ConvertRecipe &recipe, const QString &symbolName, const Preset *basedOn)
{
    Preset *adHoc = Preset::makeAdHoc(recipe, symbolName, basedOn, this);
    // Kept in the map so that preset() finds the target by its identifier later.
    m_adHocTargets.insert(adHoc->id(), adHoc);
    // The base is remembered by identifier, not by pointer, so a base deleted later is simply not
    // found.
    if (basedOn)
        m_adHocBases.insert(adHoc->id(), basedOn->id());
    return adHoc;
}

// Gives the preset an ad-hoc target was made from, and any other preset itself. It goes back one
// step: a base that is an ad-hoc target too is returned as it is.
Preset *PresetStore::basePreset(const QUuid &id)
{
    if (PresetIdentity::classOf(id) != PresetIdentity::Class::adHoc)
        return preset(id);
    const auto base = m_adHocBases.constFind(id);
    // Null when the target was made without a base, or when the base can no longer be found.
    return base == m_adHocBases.cend() ? nullptr : preset(*base);
}

} // namespace Tamble
