/*
 * Holds a preset's recipe as encoded bytes and turns those bytes back into a recipe on each read,
 * through one cache shared by the process. Field changes pass through setters that announce them
 * by signal, so writing a member directly would leave listeners unaware. The built-in presets come
 * from two parallel lists, a table of names and symbols and a list of recipes, joined by position
 * into specs once, on first use. Those specs hold localization keys rather than text, and the text
 * is looked up when a preset is made or a description is asked for.
 */
#include "store/preset.h"

#include "platform/localization.h"
#include "recipes/recipe_summary.h"
#include "store/preset_identity.h"

#include <QHash>
#include <QMutex>


namespace Tamble {

// ---- Preset -------------------------------------------------------------------------------------

Preset::Preset(const QUuid &id, const QString &name, const QString &symbolName, int sortOrder, bool isFactory,
               bool showsInFinderMenu, const QByteArray &recipeRaw, QObject *parent)
    : QObject(parent), m_id(id), m_name(name), m_symbolName(symbolName), m_sortOrder(sortOrder),
      m_isFactory(isFactory), m_showsInFinderMenu(showsInFinderMenu), m_recipeRaw(recipeRaw)
{
}

// The name is resolved to text here and stored, so a later change of language does not rename a
// preset already made. The object is allocated with `new`: `parent` owns it, or the caller when
// `parent` is null.
Preset *Preset::fromSpec(const PresetSpec &spec, QObject *parent)
{
    return new Preset(spec.id, TambleLocalizedBundle::localizedString(spec.nameKey), spec.symbolName, spec.sortOrder,
                      true, spec.showsInFinderMenu, encodeRecipeRaw(spec.recipe), parent);
}

// `base` is read only for its name and may be null. The factory flag is false, so `factoryBlurb`
// returns an empty string for the result.
Preset *Preset::makeAdHoc(const ConvertRecipe &recipe, const QString &symbolName, const Preset *base, QObject *parent)
{
    return new Preset(PresetIdentity::makeAdHocID(), editedName(recipe, base), symbolName, -1, false, false,
                      encodeRecipeRaw(recipe), parent);
}

QString editedName(const ConvertRecipe &recipe, const Preset *base)
{
    if (base)
        return localized("editor.output.edited_name %@", base->name());
    return RecipeSummary::shortSummary(recipe);
}

// All six setters work alike. An equal value returns early, so it emits nothing and marks nothing
// as changed. Otherwise the member is written before either signal goes out, so that a slot
// reading the preset back sees the new value.
void Preset::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    Q_EMIT modified(this);
}

void Preset::setSymbolName(const QString &symbolName)
{
    if (symbolName == m_symbolName)
        return;
    m_symbolName = symbolName;
    Q_EMIT symbolNameChanged();
    Q_EMIT modified(this);
}

void Preset::setSortOrder(int sortOrder)
{
    if (sortOrder == m_sortOrder)
        return;
    m_sortOrder = sortOrder;
    Q_EMIT sortOrderChanged();
    Q_EMIT modified(this);
}

void Preset::setIsFactory(bool isFactory)
{
    if (isFactory == m_isFactory)
        return;
    m_isFactory = isFactory;
    Q_EMIT isFactoryChanged();
    Q_EMIT modified(this);
}

void Preset::setShowsInFinderMenu(bool shows)
{
    if (shows == m_showsInFinderMenu)
        return;
    m_showsInFinderMenu = shows;
    Q_EMIT showsInFinderMenuChanged();
    Q_EMIT modified(this);
}

// The comparison is of bytes, not of decoded recipes: the same recipe in a different encoding
// still counts as a change. `factoryBlurb` shares this change signal, since its result depends on
// the recipe.
void Preset::setRecipeRaw(const QByteArray &recipeRaw)
{
    if (recipeRaw == m_recipeRaw)
        return;
    m_recipeRaw = recipeRaw;
    Q_EMIT recipeRawChanged();
    Q_EMIT modified(this);
}

// Returns a copy; changing it does not touch the preset until it is handed to `setRecipe`.
ConvertRecipe Preset::recipe() const
{
    return decodeRecipe(m_recipeRaw);
}

// Goes through `setRecipeRaw`, so a recipe that encodes to the bytes already stored emits no
// signal, and neither does one that fails to encode.
void Preset::setRecipe(const ConvertRecipe &recipe)
{
    if (auto encoded = RecipeJson::encode(recipe))
        setRecipeRaw(*encoded);
}

QString Preset::factoryBlurb() const
{
    if (!m_isFactory)
        return {};
    const auto spec = PresetSpec::withID(m_id);
    // Recipes are compared decoded, so a different encoding of the factory recipe still counts as
    // unedited. An identifier that matches no spec gives an empty string even when the factory
    // flag is set. Name and symbol play no part: a renamed factory preset keeps its description.
    if (!spec || !(recipe() == spec->recipe))
        return {};
    return TambleLocalizedBundle::localizedString(spec->blurbKey());
}

// ---- Factory presets ----------------------------------------------------------------------------

namespace {

using R = ConvertRecipe;

// Every factory recipe keeps both files, names outputs "{name}" and packs nothing.
ConvertRecipe factoryRecipe(QSet<InputKind> appliesTo, R::Output output, R::Quality quality, R::Resize resize,
                            R::Metadata metadata, bool preserveFileDates, R::ColorPolicy color,
                            R::Destination destination)
{
    // Fields not set below, such as `sourceTypes` and the `pdf`, `video` and `audio` profiles,
    // keep the defaults of `ConvertRecipe`; `factoryRecipes` fills them in afterwards where a
    // preset needs them.
    ConvertRecipe r;
    r.appliesTo = std::move(appliesTo);
    r.output = std::move(output);
    r.quality = quality;
    r.resize = resize;
    r.metadata = metadata;
    r.preserveFileDates = preserveFileDates;
    r.color = color;
    r.destination = std::move(destination);
    r.conflict = R::Conflict::keepBoth;
    r.merge = R::Merge::perFile;
    r.nameTemplate = QStringLiteral("{name}");
    return r;
}

R::Destination mirror()
{
    return R::Destination::mirror(QStringLiteral("Tamble"));
}

R::Output type(const char *identifier)
{
    return R::Output::type(QString::fromLatin1(identifier));
}

// Plain character pointers allow the table to be `constexpr`; `factorySpecs` makes the `QString`
// values from them.
struct FactoryRow
{
    const char *nameKey;
    const char *blurbKey;
    const char *symbolName;
    bool showsInFinderMenu;
};

// Keys written out in full so that the catalog check finds every one of them.
constexpr FactoryRow kFactoryRows[] = {
    {QT_TRID_NOOP("preset.email.name"), QT_TRID_NOOP("preset.email.blurb"), "paperplane", true},
    {QT_TRID_NOOP("preset.web_image.name"), QT_TRID_NOOP("preset.web_image.blurb"), "globe", true},
    {QT_TRID_NOOP("preset.heic_to_jpeg.name"), QT_TRID_NOOP("preset.heic_to_jpeg.blurb"), "photo", true},
    {QT_TRID_NOOP("preset.raw_to_jpeg.name"), QT_TRID_NOOP("preset.raw_to_jpeg.blurb"), "camera", false},
    {QT_TRID_NOOP("preset.shrink_pdf.name"), QT_TRID_NOOP("preset.shrink_pdf.blurb"), "doc.badge.arrow.up", true},
    {QT_TRID_NOOP("preset.to_png.name"), QT_TRID_NOOP("preset.to_png.blurb"), "square.on.square", false},
    {QT_TRID_NOOP("preset.images_to_pdf.name"), QT_TRID_NOOP("preset.images_to_pdf.blurb"), "doc.on.doc", false},
    {QT_TRID_NOOP("preset.screenshot.name"), QT_TRID_NOOP("preset.screenshot.blurb"), "rectangle.on.rectangle", true},
    {QT_TRID_NOOP("preset.video_send.name"), QT_TRID_NOOP("preset.video_send.blurb"), "video", true},
    {QT_TRID_NOOP("preset.video_web.name"), QT_TRID_NOOP("preset.video_web.blurb"), "play.rectangle", false},
    {QT_TRID_NOOP("preset.remux.name"), QT_TRID_NOOP("preset.remux.blurb"), "arrow.left.arrow.right", false},
    {QT_TRID_NOOP("preset.extract_audio.name"), QT_TRID_NOOP("preset.extract_audio.blurb"), "waveform", false},
    {QT_TRID_NOOP("preset.audio_share.name"), QT_TRID_NOOP("preset.audio_share.blurb"), "music.note", false},
    {QT_TRID_NOOP("preset.video_gif.name"), QT_TRID_NOOP("preset.video_gif.blurb"), "photo.stack", false},
};

// The order must match `kFactoryRows` entry for entry, because `factorySpecs` pairs the two by
// index alone. Swapping two entries in just one list would give each preset the other's recipe
// without any error.
QList<ConvertRecipe> factoryRecipes()
{
    using K = InputKind;
    using M = R::Metadata;
    using C = R::ColorPolicy;
    const auto same = R::Destination::sameFolder();

    // Shared by video_send and video_web, so a change here alters both.
    VideoProfile sendVideo;
    sendVideo.codec = QStringLiteral("avc1");
    sendVideo.tier = VideoProfile::Tier::balanced;
    sendVideo.frameRateCap = 30;
    sendVideo.audio = VideoProfile::AudioMode::reencode;
    sendVideo.audioBitrateKbps = 128;

    // Codec and frame rate cap are not set here and stay at the defaults of `VideoProfile`.
    VideoProfile remux;
    remux.tier = VideoProfile::Tier::balanced;
    remux.audio = VideoProfile::AudioMode::keep;
    remux.audioBitrateKbps = 128;

    // Starts as a copy of `remux`, so later changes to that profile carry over here unless they
    // are overridden below.
    VideoProfile gif = remux;
    gif.audio = VideoProfile::AudioMode::drop;
    gif.gifFramesPerSecond = 10;
    gif.gifMaximumSeconds = 10;

    // The two byte targets below are whole multiples of 1024 * 1024: 18874368 is 18 of them, for
    // email, and 14680064 is 14, for video_send.
    QList<ConvertRecipe> r;
    // 1 email
    r << factoryRecipe({K::image}, type("public.jpeg"), R::Quality::targetBytes(18874368), R::Resize::none(),
                       M::stripLocation, false, C::srgb, mirror());
    // 2 web_image: the default recipe
    r << ConvertRecipe::defaultRecipe();
    // 3 heic_to_jpeg
    r << factoryRecipe({K::image}, type("public.jpeg"), R::Quality::manual(90), R::Resize::none(), M::stripLocation,
                       true, C::keep, same);
    // `last()` is the recipe just appended, so each such line has to stay directly after its own
    // append and before the next one.
    r.last().sourceTypes = QSet<QString>{QStringLiteral("public.heic"), QStringLiteral("public.heif")};
    // 4 raw_to_jpeg
    r << factoryRecipe({K::image}, type("public.jpeg"), R::Quality::manual(90), R::Resize::longEdge(3000),
                       M::stripLocation, true, C::srgb, mirror());
    r.last().sourceTypes = QSet<QString>{QStringLiteral("public.camera-raw-image")};
    // 5 shrink_pdf
    r << factoryRecipe({K::pdf}, R::Output::keepSource(), R::Quality::manual(100), R::Resize::none(), M::keepAll, true,
                       C::keep, same);
    r.last().pdf = PDFProfile{144, 0.7, 2400, false};
    // 6 to_png
    r << factoryRecipe({K::image}, type("public.png"), R::Quality::manual(100), R::Resize::none(), M::stripLocation,
                       true, C::keep, same);
    // 7 images_to_pdf
    r << factoryRecipe({K::image, K::pdf}, type("com.adobe.pdf"), R::Quality::manual(85), R::Resize::none(),
                       M::stripAll, false, C::srgb, same);
    // Overrides the `perFile` value that `factoryRecipe` sets; this is the one factory recipe
    // built here that merges its inputs.
    r.last().merge = R::Merge::allIntoOnePDF;
    r.last().pdf = PDFProfile{200, 0.85, 3200, false};
    // 8 screenshot
    r << factoryRecipe({K::image}, type("public.jpeg"), R::Quality::manual(85), R::Resize::scale(0.5), M::stripAll,
                       false, C::srgb, same);
    // 9 video_send
    r << factoryRecipe({K::video}, type("public.mpeg-4"), R::Quality::targetBytes(14680064),
                       R::Resize::longEdge(1280), M::stripLocation, false, C::srgb, mirror());
    r.last().video = sendVideo;
    // 10 video_web
    r << factoryRecipe({K::video}, type("public.mpeg-4"), R::Quality::manual(100), R::Resize::longEdge(1920),
                       M::stripAll, false, C::srgb, mirror());
    r.last().video = sendVideo;
    // 11 remux
    r << factoryRecipe({K::video}, type("public.mpeg-4"), R::Quality::manual(100), R::Resize::none(),
                       M::stripLocation, true, C::keep, same);
    r.last().video = remux;
    // 12 extract_audio
    r << factoryRecipe({K::video}, type("com.apple.m4a-audio"), R::Quality::manual(100), R::Resize::none(),
                       M::stripLocation, true, C::keep, same);
    r.last().audio = AudioProfile{std::nullopt, 256, std::nullopt, std::nullopt};
    // 13 audio_share
    r << factoryRecipe({K::audio}, type("com.apple.m4a-audio"), R::Quality::manual(100), R::Resize::none(),
                       M::stripLocation, true, C::keep, same);
    r.last().audio = AudioProfile{std::nullopt, 192, std::nullopt, std::nullopt};
    // 14 video_gif
    r << factoryRecipe({K::video}, type("com.compuserve.gif"), R::Quality::manual(100), R::Resize::longEdge(480),
                       M::stripAll, false, C::keep, same);
    r.last().video = gif;
    return r;
}

const QList<PresetSpec> &factorySpecs()
{
    // Built on the first call and then kept; C++ makes the initialization of a local static safe
    // when several threads arrive at once. No localized text is stored, so the list stays valid
    // when the language changes.
    static const QList<PresetSpec> specs = [] {
        const QList<ConvertRecipe> recipes = factoryRecipes();
        QList<PresetSpec> out;
        int ordinal = 1;
        // The ordinal counts from 1, the index and sort order from 0: the first row, email, gets
        // identifier 1, sort order 0 and `recipes.at(0)`; the last, video_gif, gets 14, 13 and
        // `recipes.at(13)`. Inserting a row in the middle shifts the ordinal, and with it the
        // identifier requested, of every row after it. A row without a recipe would index past the
        // end of the list.
        for (const FactoryRow &row : kFactoryRows) {
            out.append(PresetSpec{PresetIdentity::factoryPresetID(ordinal), QString::fromLatin1(row.nameKey),
                                  QString::fromLatin1(row.symbolName), ordinal - 1, row.showsInFinderMenu,
                                  recipes.at(ordinal - 1)});
            ++ordinal;
        }
        return out;
    }();
    return specs;
}

} // namespace

QList<PresetSpec> PresetSpec::all()
{
    return factorySpecs();
}

std::optional<PresetSpec> PresetSpec::withID(const QUuid &id)
{
    // Searches the shared list directly and copies only the spec that matches.
    for (const PresetSpec &spec : factorySpecs()) {
        if (spec.id == id)
            return spec;
    }
    return std::nullopt;
}

QString PresetSpec::blurbKey() const
{
    QString key = nameKey;
    // `sizeof` counts the terminating zero, hence the - 1: five characters are removed.
    // "preset.email.name" becomes "preset.email" and then "preset.email.blurb". The ending is not
    // checked, so `nameKey` must end in ".name".
    key.chop(int(sizeof(".name") - 1));
    return key + QStringLiteral(".blurb");
}

QSet<QString> PresetSpec::localizedNames() const
{
    // Languages with no text for the key are skipped and equal texts collapse into one, so the set
    // can be smaller than the number of languages.
    QSet<QString> names;
    for (const QString &code : supportedLanguageCodes()) {
        if (auto text = TambleLocalizedBundle::localizedString(nameKey, code))
            names.insert(*text);
    }
    return names;
}

// ---- Stored recipes -----------------------------------------------------------------------------

QByteArray encodeRecipeRaw(const ConvertRecipe &recipe)
{
    // A failure shows only as empty bytes, whereas `setRecipe` asks the encoder itself and can
    // keep the old value.
    return RecipeJson::encode(recipe).value_or(QByteArray());
}

ConvertRecipe RecipeCache::recipe(const QByteArray &recipeRaw)
{
    {
        // The inner scope releases the lock before decoding starts. A hit is copied into the
        // return value while the lock is still held, so another thread cannot clear the entry
        // during the copy.
        QMutexLocker locker(&m_lock);
        if (auto it = m_entries.constFind(recipeRaw); it != m_entries.cend())
            return *it;
    }
    // Decoded outside the lock: two threads may decode the same bytes at once and store equal values.
    ConvertRecipe recipe = m_decode(recipeRaw);
    QMutexLocker locker(&m_lock);
    // Clearing comes before the insert, so the entry just decoded survives. Entries dropped here
    // cost only another decoding, since the bytes remain with their presets.
    if (m_entries.size() > kLimit)
        m_entries.clear();
    m_entries.insert(recipeRaw, recipe);
    return recipe;
}

ConvertRecipe decodeRecipe(const QByteArray &recipeRaw)
{
    // Never destroyed, so that a preset read while the process exits still finds it.
    static RecipeCache *cache = new RecipeCache([](const QByteArray &raw) {
        // The fallback is cached under its bytes like any other result, so undecodable bytes are
        // not parsed again on every read. Callers cannot tell this fallback from a stored default
        // recipe.
        return RecipeJson::decode(raw).value_or(ConvertRecipe::defaultRecipe());
    });
    return cache->recipe(recipeRaw);
}

} // namespace Tamble
