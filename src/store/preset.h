#pragma once

#include "recipes/convert_recipe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace Tamble {

struct PresetSpec;

// A named, saved recipe: one row of the persistent store, or an unsaved stand-in (a format target
// or an ad-hoc target, with sortOrder -1). Presets are compared by identity, never by field. Every
// write of a stored field emits its own change signal and `modified`, through which the store's
// context learns what to save.
class Preset : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName NOTIFY symbolNameChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(bool isFactory READ isFactory WRITE setIsFactory NOTIFY isFactoryChanged)
    Q_PROPERTY(bool showsInFinderMenu READ showsInFinderMenu WRITE setShowsInFinderMenu NOTIFY showsInFinderMenuChanged)
    Q_PROPERTY(QByteArray recipeRaw READ recipeRaw WRITE setRecipeRaw NOTIFY recipeRawChanged)
    Q_PROPERTY(QString factoryBlurb READ factoryBlurb NOTIFY recipeRawChanged)

public:
    Preset(const QUuid &id, const QString &name, const QString &symbolName, int sortOrder, bool isFactory,
           bool showsInFinderMenu, const QByteArray &recipeRaw, QObject *parent = nullptr);

    // A new factory preset, named in the current user-interface language; not yet inserted.
    static Preset *fromSpec(const PresetSpec &spec, QObject *parent = nullptr);
    // A never-saved preset for an inline edit of a group's target, with a fresh ad-hoc identifier,
    // named after the preset it was derived from (`editedName`).
    static Preset *makeAdHoc(const ConvertRecipe &recipe, const QString &symbolName, const Preset *base,
                             QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    QString symbolName() const { return m_symbolName; }
    int sortOrder() const { return m_sortOrder; }
    bool isFactory() const { return m_isFactory; }
    bool showsInFinderMenu() const { return m_showsInFinderMenu; }
    QByteArray recipeRaw() const { return m_recipeRaw; }

    void setName(const QString &name);
    void setSymbolName(const QString &symbolName);
    void setSortOrder(int sortOrder);
    void setIsFactory(bool isFactory);
    void setShowsInFinderMenu(bool shows);
    void setRecipeRaw(const QByteArray &recipeRaw);

    // The stored recipe, read through the process-wide cache; the default recipe when it does not decode.
    ConvertRecipe recipe() const;
    // Stores the recipe's JSON; a recipe that cannot be encoded leaves the stored bytes as they were.
    void setRecipe(const ConvertRecipe &recipe);

    // For an unedited factory preset (its recipe still the factory recipe) the one-line description
    // in the current language; empty otherwise.
    QString factoryBlurb() const;

Q_SIGNALS:
    void nameChanged();
    void symbolNameChanged();
    void sortOrderChanged();
    void isFactoryChanged();
    void showsInFinderMenuChanged();
    void recipeRawChanged();
    void modified(Tamble::Preset *preset);

private:
    QUuid m_id;
    QString m_name;
    QString m_symbolName;
    int m_sortOrder = 0;
    bool m_isFactory = false;
    bool m_showsInFinderMenu = false;
    QByteArray m_recipeRaw;
};

// One built-in preset.
struct PresetSpec
{
    QUuid id;
    QString nameKey; // "preset.<key>.name"
    QString symbolName;
    int sortOrder = 0;
    bool showsInFinderMenu = false;
    ConvertRecipe recipe;

    // The fourteen factory presets in list order.
    static QList<PresetSpec> all();
    // The factory preset with this identifier, if there is one.
    static std::optional<PresetSpec> withID(const QUuid &id);

    // "preset.<key>.blurb".
    QString blurbKey() const;
    // The name's text in each of the six user-interface languages.
    QSet<QString> localizedNames() const;

    bool operator==(const PresetSpec &) const = default;
};

// The name of an ad-hoc target: "<base name> (edited)" in the current language; without a base,
// the label of what the recipe makes.
QString editedName(const ConvertRecipe &recipe, const Preset *base);

// The recipe JSON stored in a preset: compact; empty when the recipe cannot be encoded.
QByteArray encodeRecipeRaw(const ConvertRecipe &recipe);

// The recipe of stored bytes; the default recipe when they do not decode. Cached by the bytes, so a
// repeated read costs one lookup. Safe from any thread.
ConvertRecipe decodeRecipe(const QByteArray &recipeRaw);

// Recipes by the bytes they were decoded from, each decoded once: at most `kLimit` entries, and a
// new entry beyond them empties the cache first. Safe from any thread. `decodeRecipe` reads
// through the process's cache, which decodes with the recipe JSON reader.
class RecipeCache
{
public:
    static constexpr qsizetype kLimit = 512;
    using Decoder = std::function<ConvertRecipe(const QByteArray &)>;

    explicit RecipeCache(Decoder decoder) : m_decode(std::move(decoder)) {}
    ConvertRecipe recipe(const QByteArray &recipeRaw);

private:
    Decoder m_decode;
    QMutex m_lock;
    QHash<QByteArray, ConvertRecipe> m_entries;
};

} // namespace Tamble
