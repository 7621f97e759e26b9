#pragma once

#include "platform/user_defaults.h"
#include "recipes/convert_recipe.h"
#include "store/model_context.h"
#include "store/preset.h"
#include "store/preset_transfer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace Tamble {

// The one source of saved presets for the whole program, on the main thread. Every change to the
// saved presets goes through it; after each one the store is saved, the list fetched anew and
// `presetsChanged` and `changed` emitted. Format targets and ad-hoc targets (told by their
// fixed identifiers) are never changed, flagged or deleted through it.
class PresetStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kDeletedFactoryPresetsKey = "tamble.deletedFactoryPresets";
    static constexpr int kFinderMenuLimit = 8;
    // The longest preset name, in UTF-16 units: the editor's name fields stop there, and names from
    // elsewhere (imports, copies) are cut to it.
    static constexpr int kMaxNameLength = 120;

    // What an editor hands the store when the user saves (the presets window's draft gives one).
    struct Edit
    {
        QString name; // as typed, not trimmed
        QString symbolName;
        bool showsInFinderMenu = false;
        ConvertRecipe recipe;
    };

    // Why a change of the saved presets did not happen. A change that could not be written is
    // taken back, so what the store shows is what its file holds.
    struct Failure
    {
        enum class Kind {
            blankName, // nothing but white space and line breaks
            refused,   // not editable, or the file manager's menu is full
            notSaved,  // the store's file could not be written
        };
        Kind kind = Kind::notSaved;
        QString description; // for the log

        bool operator==(const Failure &) const = default;
    };

    // Empty once white space and line breaks of every kind are trimmed: no name for a preset.
    static bool isBlankName(const QString &name);
    // A name as the store keeps it: control characters and line breaks made blanks, trimmed, cut to
    // kMaxNameLength.
    static QString storedName(const QString &name);
    // "<name> copy" within kMaxNameLength.
    static QString copyName(const QString &name);

    // Made on first use over the shared store and the standard user defaults. It opens that store
    // (and seeds it) only when its presets are first asked for: a window starts without the database.
    static PresetStore &shared();

    // Over the given context, or the shared store's main context when none is given. Seeds missing
    // factory presets and brings factory names into the current language.
    explicit PresetStore(ModelContext *context, UserDefaults &defaults, QObject *parent = nullptr);

    // The saved presets as last fetched, by sortOrder.
    QList<Preset *> presets() const
    {
        load();
        return m_presets;
    }
    // Publishes a list (usually `fetchPresets()` after changing presets directly).
    void setPresets(const QList<Preset *> &presets);

    // Every saved preset by sortOrder; empty when the store cannot be read.
    QList<Preset *> fetchPresets();
    // Saves the store; a failure is logged and answered, and the changes stay in memory.
    std::expected<void, StoreError> save();

    static bool isEditable(const Preset *preset);

    // At a start, presets the file refuses are still shown for this run (and the failure answered).
    std::expected<void, Failure> seedFactoryPresets();
    void refreshFactoryNames();
    void migrateFactoryPresets(const QList<Preset *> &stored);
    QSet<QUuid> deletedFactoryIDs() const;
    // Clears the deleted list, seeds what is missing and publishes the list; when the file refuses
    // them, nothing is restored and the deleted list stays.
    std::expected<void, Failure> restoreFactoryPresets();

    // Appends a user preset; a blank name is refused, and a failed write leaves the list as it was.
    std::expected<Preset *, Failure> add(const QUuid &id, const QString &name, const QString &symbolName,
                                         const ConvertRecipe &recipe);
    // A blank name is refused; a failed write leaves the presets as they were.
    std::expected<Preset *, Failure> commit(const Edit &edit, Preset *editing = nullptr);
    // The same, the write of an edited preset to a store file made on a thread of its own, so that
    // the window's thread never waits on the disk: the preset changes and the list is fetched anew
    // at once, and `done` hears on the main thread, unless the store is gone, whether the file took
    // it. Saves of one preset reach the file in the order they were made. A write that fails takes
    // the preset back to what the file holds, unless a later save of it is still on its way, which
    // decides. A new preset, a refused one and a store in memory are committed at once.
    using CommitDone = std::function<void(const std::expected<Preset *, Failure> &)>;
    void commitInBackground(const Edit &edit, Preset *editing, CommitDone done);
    std::expected<Preset *, Failure> duplicate(Preset *preset);
    // Moves the presets at `offsets` (positions in `presets()`) to `destination` (a position in the
    // list before the move) and renumbers the whole list; a failed write keeps the old order.
    std::expected<void, Failure> move(const QList<int> &offsets, int destination);
    std::expected<void, Failure> deletePreset(Preset *preset);
    // Refused when the preset is not editable, or eight presets are shown already.
    std::expected<void, Failure> setShowsInFinderMenu(bool shows, Preset *preset);
    int finderMenuCount() const;

    // Adds the presets of an export document at the end of the list: entries under their own
    // identifiers first, then renamed copies of those that clash, in one write. A document that
    // cannot be read, or a write that fails, changes nothing. Names follow the editor's rules: cut
    // to kMaxNameLength, and a blank one becomes "Imported preset". The document is read before, off
    // the main thread (PresetImport).
    std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> importDocument(const PresetTransfer::Document &document);

    // An export document made ready for importDocument's adding, on any thread: each fixed folder
    // judged on this machine, each recipe as it will be stored, each entry's names under its own
    // identifier and as a copy. Nothing of a store is touched; what clashes is decided when the
    // presets are added.
    struct PreparedImport
    {
        // Beside each entry of the document, in order.
        struct Entry
        {
            QByteArray recipeRaw;
            QString name;
            QString copyName;
            // The kinds the preset may be the default of.
            QSet<InputKind> defaultKinds;
            // The fixed folder the recipe named, and whether it was kept.
            std::optional<std::pair<QString, bool>> folder;
        };
        PresetTransfer::Document document;
        QList<Entry> entries;
    };
    // A stop request ends the preparing early with what was prepared; `progress` hears the share of
    // entries prepared (0 to 1) now and then.
    static PreparedImport prepareImport(const PresetTransfer::Document &document,
                                        const std::function<void(double)> &progress = {}, std::stop_token stop = {});
    // importDocument's adding, of a document prepared before; main thread.
    std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> importPrepared(const PreparedImport &prepared);
    // The same, its one write to a store file made on a pool thread: the main thread only makes
    // the presets and, once they are in the file, lists them. `done` hears the result on the main
    // thread, unless the store is gone by then. A store in memory adds them at once.
    void importPreparedInBackground(
        const PreparedImport &prepared,
        std::function<void(const std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> &)> done);

    // Per-kind defaults, format targets and ad-hoc targets ----------------------------------------

    // "tamble.defaultPreset." followed by the kind's name.
    static QString defaultPresetKey(InputKind kind);
    // The saved presets, in list order, that may be the kind's default: those that apply to the
    // kind without a source filter.
    QList<Preset *> presets(InputKind kind) const;
    // The one the user chose while it is still a candidate, else the kind's factory default, else
    // the first candidate.
    Preset *defaultPreset(InputKind kind);
    // Stores the kind's default, or clears it when none is given; an identifier that may not be the
    // kind's default is ignored.
    void setDefaultPreset(const std::optional<QUuid> &id, InputKind kind);

    // The saved, ad-hoc or format-target preset with this identifier.
    Preset *preset(const QUuid &id);
    // The unsaved presets of the kind's format targets, built once per kind and language.
    QList<Preset *> formatPresets(InputKind kind);
    Preset *formatPreset(const QUuid &id);
    // Makes and keeps a new ad-hoc target for an inline edit, each call a new one.
    Preset *makeAdHocPreset(const ConvertRecipe &recipe, const QString &symbolName, const Preset *basedOn);
    // For an ad-hoc target the preset it was made from, while that exists; for any other
    // identifier the preset it names.
    Preset *basePreset(const QUuid &id);

Q_SIGNALS:
    void presetsChanged();
    // After every change of the saved presets (and of the per-kind defaults).
    void changed();

private:
    struct OpenedOnFirstUse
    {
    };
    PresetStore(OpenedOnFirstUse, UserDefaults &defaults);
    // Opens the shared store, seeds it and reads its presets, the first time anything needs them.
    // Quietly, as the constructor does: nobody has seen the list before.
    void load() const;
    ModelContext *context() const
    {
        load();
        return m_context;
    }

    std::expected<QList<Preset *>, StoreError> fetchStored();
    std::expected<void, Failure> saveOrFail();
    std::expected<void, Failure> seed(bool takeBackUnsaved);
    // Inserts a user preset, unsaved, under `id` unless that is in `taken` (which gains the one used).
    // `storedIDs`, when given, are the identifiers in the file (ModelContext::storedPresetIDs()).
    // An import's presets made and taken into the context, not yet written.
    struct StagedImport
    {
        PresetTransfer::Decoded decoded;
        QList<Preset *> added;
    };
    StagedImport stageImport(const PreparedImport &prepared);
    // The end of an import's write: the presets listed, or taken back when it failed.
    std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> finishImport(StagedImport staged,
                                                                                const std::optional<QString> &failure);
    Preset *insertNew(const QUuid &id, const QString &name, const QString &symbolName, const QByteArray &recipeRaw,
                      int sortOrder, QSet<QUuid> &taken, const QSet<QUuid> *storedIDs = nullptr);
    static QString importedName(const QString &name, bool asCopy);
    QSet<QUuid> listedIDs() const;
    int nextSortOrder() const;
    static QUuid freshUserPresetID(const QSet<QUuid> &taken);
    QUuid freshUserPresetID() const;

    // Each kind's candidates, kept until the list or a listed preset's recipe changes: every row of
    // the presets window asks for them, and with thousands of presets, more than the recipe cache
    // holds, each asking would decode every recipe.
    void forgetKindCandidates();
    struct Candidacy
    {
        QByteArray recipeRaw;        // what the kinds below were read from
        QSet<InputKind> kinds;       // the kinds the preset may be the default of
    };
    mutable QHash<const Preset *, Candidacy> m_candidacies;
    mutable std::optional<QHash<InputKind, QList<Preset *>>> m_kindCandidates;

    // A preset's values as its file last took them, while saves of it are on their way, and the
    // number of the latest of those saves.
    struct Written
    {
        QString name;
        QString symbolName;
        QByteArray recipeRaw;
        bool showsInFinderMenu = false;
    };
    QHash<QUuid, Written> m_lastWritten;
    QHash<QUuid, quint64> m_latestCommit;
    quint64 m_commits = 0;

    QList<Preset *> m_presets;
    ModelContext *m_context = nullptr;
    bool m_loaded = true;
    UserDefaults *m_defaults = nullptr;
    QHash<InputKind, QList<Preset *>> m_formatCache;
    QString m_formatCacheLanguage;
    QHash<QUuid, Preset *> m_adHocTargets;
    QHash<QUuid, QUuid> m_adHocBases;
};

} // namespace Tamble
