/*
 * Converts a convert recipe to JSON and back, with one strict shape for both directions. On the
 * way out, encode calls toJson, which assembles the object from small per-union writers, then
 * hands it to the layout writer. On the way in, decode parses the bytes and passes the root object
 * to fromJson, which wraps it in a Reader and lets readRecipe pull out each member. A reading
 * problem anywhere below fromJson is thrown as a Failure and turned into a returned error there,
 * so the read helpers must run under it. The case names, "_0" and the member keys appear in both
 * the writers and the readers and have to change together.
 */
#include "recipes/convert_recipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace Tamble::RecipeJson {
namespace {

// ---- Writing ----------------------------------------------------------------------------------

QJsonObject unionCase(const char *name, QJsonObject payload = {})
{
    // A union value becomes an object with one key, the case name, whose value is the payload
    // object: manual quality 80 gives {"manual": {"_0": 80}}. A case without data still gets an
    // empty object, as in {"none": {}}, because Reader::unionCase insists on an object there.
    return QJsonObject{{QString::fromLatin1(name), payload}};
}

QJsonObject single(const QJsonValue &value)
{
    // "_0" stands for a payload value that has no name of its own. The read functions ask for the
    // same key, so it is part of the stored format.
    return QJsonObject{{QStringLiteral("_0"), value}};
}

QJsonValue outputJson(const ConvertRecipe::Output &output)
{
    // The final else takes every alternative other than KeepSource and compiles only if it has an
    // identifier member. A new alternative needs its own branch here and a case name in
    // readOutput.
    return std::visit(
        [](const auto &c) -> QJsonValue {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ConvertRecipe::Output::KeepSource>)
                return unionCase("keepSource");
            else
                return unionCase("type", single(c.identifier));
        },
        output.value);
}

QJsonValue qualityJson(const ConvertRecipe::Quality &quality)
{
    return std::visit(
        [](const auto &c) -> QJsonValue {
            using T = std::decay_t<decltype(c)>;
            // Both cases store a plain number under "_0", so the case name alone tells a quality
            // level from a size in bytes.
            if constexpr (std::is_same_v<T, ConvertRecipe::Quality::Manual>)
                return unionCase("manual", single(c.value));
            else
                return unionCase("targetBytes", single(QJsonValue(c.bytes)));
        },
        quality.value);
}

QJsonValue resizeJson(const ConvertRecipe::Resize &resize)
{
    using R = ConvertRecipe::Resize;
    // Cases with one value use "_0", while fit names its two, as in {"fit": {"width": 1920,
    // "height": 1080}}. The factor of a scale is written unchecked here; toJson tests that it is
    // finite before it calls this function.
    return std::visit(
        [](const auto &c) -> QJsonValue {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, R::None>)
                return unionCase("none");
            else if constexpr (std::is_same_v<T, R::LongEdge>)
                return unionCase("longEdge", single(c.pixels));
            else if constexpr (std::is_same_v<T, R::Fit>)
                return unionCase("fit", {{QStringLiteral("width"), c.width}, {QStringLiteral("height"), c.height}});
            else if constexpr (std::is_same_v<T, R::Percent>)
                return unionCase("percent", single(c.value));
            else
                return unionCase("scale", single(c.factor));
        },
        resize.value);
}

QJsonValue destinationJson(const ConvertRecipe::Destination &destination)
{
    using D = ConvertRecipe::Destination;
    // JSON has no byte type, so the bookmark travels as Base64 text, which is plain ASCII and
    // loses nothing in fromLatin1. The last else writes "ask" for whatever is not matched above,
    // so a new alternative without a branch would compile and be stored as "ask".
    return std::visit(
        [](const auto &c) -> QJsonValue {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, D::SameFolder>)
                return unionCase("sameFolder");
            else if constexpr (std::is_same_v<T, D::Mirror>)
                return unionCase("mirror", {{QStringLiteral("subfolderName"), c.subfolderName}});
            else if constexpr (std::is_same_v<T, D::Fixed>)
                return unionCase("fixed", {{QStringLiteral("bookmark"), QString::fromLatin1(c.bookmark.toBase64())},
                                           {QStringLiteral("path"), c.path}});
            else
                return unionCase("ask");
        },
        destination.value);
}

QJsonArray sortedArray(QStringList items)
{
    // The lists come from QSet, whose iteration order is not fixed. Sorting the copy makes equal
    // recipes give equal arrays, so saved text does not change from one run to the next.
    std::sort(items.begin(), items.end());
    return QJsonArray::fromStringList(items);
}

bool finite(double d)
{
    // JSON can't express NaN or infinity, so toJson asks this before it writes a floating-point
    // member and gives up on the whole recipe if the answer is no.
    return std::isfinite(d);
}

// ---- Reading ----------------------------------------------------------------------------------

using Kind = RecipeDecodeError::Kind;

// Carries a decode error up through the nested readers as an exception, which spares each of them
// from returning and checking an expected. Its only handler is in fromJson.
struct Failure
{
    RecipeDecodeError error;
};

// Being noreturn, it lets a check stand as a guard: the code after it may rely on the tested
// condition without an else branch.
[[noreturn]] void fail(Kind kind, const QString &path, const QString &description)
{
    throw Failure{RecipeDecodeError{kind, path, description}};
}

QString join(const QString &path, const QString &key)
{
    // The root has an empty path, so its members start without a leading dot: "" and "video" give
    // "video", then "video" and "tier" give "video.tier".
    return path.isEmpty() ? key : path + u'.' + key;
}

// Reads one object, tracking where it is for error messages.
class Reader
{
public:
    // Holds its own object and path, so a nested Reader stays valid after the one it came from is
    // gone.
    Reader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

    QString path() const { return m_path; }
    QString pathOf(const QString &key) const { return join(m_path, key); }

    // A required member: missing or null fails.
    QJsonValue required(const char *key) const
    {
        // The two failures point to different places. A missing key is reported at the enclosing
        // object, with the key in the description, since there is nothing at the key's own path; a
        // null is reported at the key itself.
        const QString k = QString::fromLatin1(key);
        if (!m_object.contains(k))
            fail(Kind::keyNotFound, m_path, QStringLiteral("No value associated with key \"%1\".").arg(k));
        const QJsonValue v = m_object.value(k);
        if (v.isNull())
            fail(Kind::valueNotFound, pathOf(k), QStringLiteral("Expected a value but found null instead."));
        return v;
    }

    // An optional member: missing or null is absent.
    std::optional<QJsonValue> optional(const char *key) const
    {
        // QJsonObject::value gives an undefined value for a key that isn't there, so one lookup
        // covers both the missing and the null case.
        const QJsonValue v = m_object.value(QString::fromLatin1(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    }

    // This and the getters below first go through required, so a missing or null member is
    // reported as such before its type is looked at. The path is passed along because the static
    // converters don't know where their value came from.
    QString string(const char *key) const { return asString(required(key), pathOf(QString::fromLatin1(key))); }
    int integer(const char *key) const { return asInt(required(key), pathOf(QString::fromLatin1(key))); }
    qint64 integer64(const char *key) const { return asInt64(required(key), pathOf(QString::fromLatin1(key))); }
    double number(const char *key) const { return asDouble(required(key), pathOf(QString::fromLatin1(key))); }
    bool boolean(const char *key) const
    {
        // Only a real JSON boolean passes; 1 or "true" is a type mismatch, not converted.
        const QJsonValue v = required(key);
        if (!v.isBool())
            fail(Kind::typeMismatch, pathOf(QString::fromLatin1(key)), QStringLiteral("Expected to decode Bool."));
        return v.toBool();
    }
    std::optional<QString> optionalString(const char *key) const
    {
        // Only absence gives nullopt. A member that is present with the wrong type still fails the
        // whole decode, as it does in optionalInteger.
        const auto v = optional(key);
        return v ? std::optional(asString(*v, pathOf(QString::fromLatin1(key)))) : std::nullopt;
    }
    std::optional<int> optionalInteger(const char *key) const
    {
        const auto v = optional(key);
        return v ? std::optional(asInt(*v, pathOf(QString::fromLatin1(key)))) : std::nullopt;
    }

    template <typename E>
    E vocabulary(const char *key) const
    {
        return asVocabulary<E>(required(key), pathOf(QString::fromLatin1(key)));
    }

    Reader object(const char *key) const { return asObject(required(key), pathOf(QString::fromLatin1(key))); }

    static QString asString(const QJsonValue &v, const QString &path)
    {
        if (!v.isString())
            fail(Kind::typeMismatch, path, QStringLiteral("Expected to decode String."));
        return v.toString();
    }

    // Accepts a JSON number only if it is whole: 80 and 80.0 pass, 80.5 is reported as corrupted
    // data, and the text "80" is a type mismatch.
    static qint64 asInt64(const QJsonValue &v, const QString &path)
    {
        if (!v.isDouble())
            fail(Kind::typeMismatch, path, QStringLiteral("Expected to decode Int."));
        const double d = v.toDouble();
        // The upper limit is exclusive because that literal is 2^63, one more than qint64 can
        // hold, while the lower limit, -2^63, still fits. NaN fails the first test since it is
        // unequal to itself; infinity equals its own truncation and needs the isfinite test.
        if (d != std::trunc(d) || !std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            fail(Kind::dataCorrupted, path, QStringLiteral("Parsed JSON number does not fit in Int."));
        // Reads the number from the JSON value again instead of casting d, because a double can't
        // hold every whole number above 2^53.
        return v.toInteger();
    }

    static int asInt(const QJsonValue &v, const QString &path)
    {
        // Narrows in two steps so that an out-of-range number fails instead of wrapping:
        // 3000000000 passes asInt64 but is over the int maximum of 2147483647 and is rejected
        // here.
        const qint64 n = asInt64(v, path);
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            fail(Kind::dataCorrupted, path, QStringLiteral("Parsed JSON number does not fit in Int."));
        return int(n);
    }

    static double asDouble(const QJsonValue &v, const QString &path)
    {
        // isDouble is true for whole numbers too, so a factor written as 2 is read as 2.0.
        if (!v.isDouble())
            fail(Kind::typeMismatch, path, QStringLiteral("Expected to decode Double."));
        return v.toDouble();
    }

    // Maps a stored name to its enumerator through fromName. A value that isn't a string is a type
    // mismatch, raised by asString; a string that names no enumerator is corrupted data, and the
    // message quotes it.
    template <typename E>
    static E asVocabulary(const QJsonValue &v, const QString &path)
    {
        const auto value = fromName<E>(asString(v, path));
        if (!value)
            fail(Kind::dataCorrupted, path,
                 QStringLiteral("Cannot initialize from invalid value %1").arg(v.toString()));
        return *value;
    }

    static Reader asObject(const QJsonValue &v, const QString &path)
    {
        if (!v.isObject())
            fail(Kind::typeMismatch, path, QStringLiteral("Expected to decode a keyed container."));
        // The new Reader takes over the full path, so errors deeper down are still reported from
        // the root.
        return Reader(v.toObject(), path);
    }

    // A tagged union: exactly one key that names a case. Returns the case name and its payload.
    std::pair<QString, Reader> unionCase(const char *key, std::initializer_list<const char *> cases) const
    {
        const Reader container = object(key);
        QString found;
        int count = 0;
        // Counts only the names this union knows. An unknown extra key is ignored, so {"manual":
        // {"_0": 80}, "note": 1} reads as manual, while {} counts zero, {"manual": {},
        // "targetBytes": {}} counts two, and both fail.
        for (const char *name : cases) {
            if (container.m_object.contains(QString::fromLatin1(name))) {
                found = QString::fromLatin1(name);
                ++count;
            }
        }
        if (count != 1)
            fail(Kind::typeMismatch, container.path(), QStringLiteral("Invalid number of keys found, expected one."));
        // The payload has to be an object even for a case that carries no data: {"none": {}} is
        // accepted, {"none": null} is not.
        return {found, container.object(found.toLatin1().constData())};
    }

private:
    QJsonObject m_object;
    QString m_path;
};

ConvertRecipe::Output readOutput(const Reader &r)
{
    // unionCase returns only names from the list it was given, so once keepSource is ruled out the
    // case must be "type". The other union readers rest on the same rule: their last return
    // handles the one name not tested above it, and a name added to the list needs a test too.
    auto [name, payload] = r.unionCase("output", {"keepSource", "type"});
    if (name == u"keepSource")
        return ConvertRecipe::Output::keepSource();
    return ConvertRecipe::Output::type(payload.string("_0"));
}

ConvertRecipe::Quality readQuality(const Reader &r)
{
    // The level is read as an int but the byte target as 64 bits, so targets of 2 GiB and more
    // survive. Neither number is checked against a range here.
    auto [name, payload] = r.unionCase("quality", {"manual", "targetBytes"});
    if (name == u"manual")
        return ConvertRecipe::Quality::manual(payload.integer("_0"));
    return ConvertRecipe::Quality::targetBytes(payload.integer64("_0"));
}

ConvertRecipe::Resize readResize(const Reader &r)
{
    using R = ConvertRecipe::Resize;
    // These names must match the ones resizeJson writes. Width and height are both required for a
    // fit, and scale is the only case read as a floating-point number.
    auto [name, payload] = r.unionCase("resize", {"none", "longEdge", "fit", "percent", "scale"});
    if (name == u"none")
        return R::none();
    if (name == u"longEdge")
        return R::longEdge(payload.integer("_0"));
    if (name == u"fit")
        return R::fit(payload.integer("width"), payload.integer("height"));
    if (name == u"percent")
        return R::percent(payload.integer("_0"));
    return R::scale(payload.number("_0"));
}

ConvertRecipe::Destination readDestination(const Reader &r)
{
    using D = ConvertRecipe::Destination;
    auto [name, payload] = r.unionCase("destination", {"sameFolder", "mirror", "fixed", "ask"});
    if (name == u"sameFolder")
        return D::sameFolder();
    if (name == u"mirror")
        return D::mirror(payload.string("subfolderName"));
    if (name == u"fixed") {
        const QString encoded = payload.string("bookmark");
        // The abort option matters: by default Qt skips characters that aren't Base64 and would
        // return altered bytes, whereas here a damaged bookmark fails the decode with its own
        // path.
        auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(Kind::dataCorrupted, payload.pathOf(QStringLiteral("bookmark")),
                 QStringLiteral("Encountered Data is not valid Base64."));
        return D::fixed(*decoded, payload.string("path"));
    }
    return D::ask();
}

// Reads an array into a set, so repeated elements collapse into one and the order is lost. The
// convert function gets each element with its path and reports bad ones itself; the second entry
// of appliesTo, for instance, is "appliesTo.Index 1". An empty array gives an empty set.
template <typename Element, typename Convert>
QSet<Element> readSet(const QJsonValue &v, const QString &path, Convert convert)
{
    if (!v.isArray())
        fail(Kind::typeMismatch, path, QStringLiteral("Expected to decode Array."));
    QSet<Element> out;
    const QJsonArray array = v.toArray();
    for (qsizetype i = 0; i < array.size(); ++i)
        out.insert(convert(array.at(i), path + QStringLiteral(".Index %1").arg(i)));
    return out;
}

// All four members are required once a "pdf" object is present; there is no falling back to the
// defaults of PDFProfile.
PDFProfile readPDF(const Reader &r)
{
    PDFProfile p;
    p.dpi = r.integer("dpi");
    p.quality = r.number("quality");
    p.imageSizeMax = r.integer("imageSizeMax");
    p.grayscale = r.boolean("grayscale");
    return p;
}

VideoProfile readVideo(const Reader &r)
{
    VideoProfile v;
    // An absent codec stays absent and does not become an empty string, since the two mean
    // different things: the recipe summary describes a video container output without a codec as a
    // copy.
    v.codec = r.optionalString("codec");
    v.tier = r.vocabulary<VideoProfile::Tier>("tier");
    v.frameRateCap = r.optionalInteger("frameRateCap");
    v.audio = r.vocabulary<VideoProfile::AudioMode>("audio");
    // Required whatever the audio mode, even if the audio is to be dropped; toJson likewise writes
    // it every time.
    v.audioBitrateKbps = r.integer("audioBitrateKbps");
    v.gifFramesPerSecond = r.optionalInteger("gifFramesPerSecond");
    v.gifMaximumSeconds = r.optionalInteger("gifMaximumSeconds");
    return v;
}

// Only the bitrate is required. Codec, sample rate and channels come back empty when missing or
// null.
AudioProfile readAudio(const Reader &r)
{
    AudioProfile a;
    a.codec = r.optionalString("codec");
    a.bitrateKbps = r.integer("bitrateKbps");
    a.sampleRate = r.optionalInteger("sampleRate");
    a.channels = r.optionalInteger("channels");
    return a;
}

// Reads members in a fixed order and stops at the first problem, so this order decides which error
// is reported when there are several. Keys it doesn't ask for are ignored.
ConvertRecipe readRecipe(const Reader &r)
{
    ConvertRecipe recipe;
    recipe.appliesTo = readSet<InputKind>(r.required("appliesTo"), r.pathOf(QStringLiteral("appliesTo")),
                                          [](const QJsonValue &v, const QString &path) {
                                              return Reader::asVocabulary<InputKind>(v, path);
                                          });
    // Absent and empty are kept apart: a missing or null member leaves the field as ConvertRecipe
    // sets it up, while [] stores an empty set. toJson keeps the same distinction.
    if (const auto v = r.optional("sourceTypes"))
        recipe.sourceTypes = readSet<QString>(*v, r.pathOf(QStringLiteral("sourceTypes")), &Reader::asString);
    recipe.output = readOutput(r);
    recipe.quality = readQuality(r);
    recipe.resize = readResize(r);
    recipe.metadata = r.vocabulary<ConvertRecipe::Metadata>("metadata");
    recipe.preserveFileDates = r.boolean("preserveFileDates");
    recipe.color = r.vocabulary<ConvertRecipe::ColorPolicy>("color");
    recipe.destination = readDestination(r);
    recipe.conflict = r.vocabulary<ConvertRecipe::Conflict>("conflict");
    recipe.merge = r.vocabulary<ConvertRecipe::Merge>("merge");
    recipe.nameTemplate = r.string("nameTemplate");
    // These last four blocks use optional and then the static converters, because the value has
    // already been fetched. A missing or null block is skipped, but one that is present must be
    // complete.
    if (const auto v = r.optional("pdf"))
        recipe.pdf = readPDF(Reader::asObject(*v, r.pathOf(QStringLiteral("pdf"))));
    if (const auto v = r.optional("video"))
        recipe.video = readVideo(Reader::asObject(*v, r.pathOf(QStringLiteral("video"))));
    if (const auto v = r.optional("audio"))
        recipe.audio = readAudio(Reader::asObject(*v, r.pathOf(QStringLiteral("audio"))));
    if (const auto v = r.optional("packaging"))
        recipe.packaging = Reader::asVocabulary<ConvertRecipe::Packaging>(*v, r.pathOf(QStringLiteral("packaging")));
    return recipe;
}

} // namespace

// Returns nullopt if the resize factor or the PDF quality is not finite, the two members the
// readers take as floating-point numbers. Optional members that are unset are left out, not
// written as null.
std::optional<QJsonValue> toJson(const ConvertRecipe &recipe)
{
    QJsonObject o;
    QStringList kinds;
    for (InputKind kind : recipe.appliesTo)
        kinds.append(name(kind));
    o.insert(QStringLiteral("appliesTo"), sortedArray(kinds));
    if (recipe.sourceTypes)
        o.insert(QStringLiteral("sourceTypes"), sortedArray(recipe.sourceTypes->values()));
    o.insert(QStringLiteral("output"), outputJson(recipe.output));
    o.insert(QStringLiteral("quality"), qualityJson(recipe.quality));
    // Must come before resizeJson, which would put the factor into the object as it is. The other
    // resize cases give a null pointer here and pass straight on.
    if (const auto *scale = std::get_if<ConvertRecipe::Resize::Scale>(&recipe.resize.value); scale && !finite(scale->factor))
        return std::nullopt;
    o.insert(QStringLiteral("resize"), resizeJson(recipe.resize));
    o.insert(QStringLiteral("metadata"), name(recipe.metadata));
    o.insert(QStringLiteral("preserveFileDates"), recipe.preserveFileDates);
    o.insert(QStringLiteral("color"), name(recipe.color));
    o.insert(QStringLiteral("destination"), destinationJson(recipe.destination));
    o.insert(QStringLiteral("conflict"), name(recipe.conflict));
    o.insert(QStringLiteral("merge"), name(recipe.merge));
    o.insert(QStringLiteral("nameTemplate"), recipe.nameTemplate);
    if (const auto &p = recipe.pdf) {
        if (!finite(p->quality))
            return std::nullopt;
        o.insert(QStringLiteral("pdf"), QJsonObject{{QStringLiteral("dpi"), p->dpi},
                                                    {QStringLiteral("quality"), p->quality},
                                                    {QStringLiteral("imageSizeMax"), p->imageSizeMax},
                                                    {QStringLiteral("grayscale"), p->grayscale}});
    }
    if (const auto &v = recipe.video) {
        // The members readVideo requires go in unconditionally and the optional ones only when
        // set, so what is written here has every key that the reader insists on.
        QJsonObject video{{QStringLiteral("tier"), name(v->tier)},
                          {QStringLiteral("audio"), name(v->audio)},
                          {QStringLiteral("audioBitrateKbps"), v->audioBitrateKbps}};
        if (v->codec)
            video.insert(QStringLiteral("codec"), *v->codec);
        if (v->frameRateCap)
            video.insert(QStringLiteral("frameRateCap"), *v->frameRateCap);
        if (v->gifFramesPerSecond)
            video.insert(QStringLiteral("gifFramesPerSecond"), *v->gifFramesPerSecond);
        if (v->gifMaximumSeconds)
            video.insert(QStringLiteral("gifMaximumSeconds"), *v->gifMaximumSeconds);
        o.insert(QStringLiteral("video"), video);
    }
    if (const auto &a = recipe.audio) {
        QJsonObject audio{{QStringLiteral("bitrateKbps"), a->bitrateKbps}};
        if (a->codec)
            audio.insert(QStringLiteral("codec"), *a->codec);
        if (a->sampleRate)
            audio.insert(QStringLiteral("sampleRate"), *a->sampleRate);
        if (a->channels)
            audio.insert(QStringLiteral("channels"), *a->channels);
        o.insert(QStringLiteral("audio"), audio);
    }
    if (recipe.packaging)
        o.insert(QStringLiteral("packaging"), name(*recipe.packaging));
    return o;
}

// Fails in two ways through one error type: nonFiniteNumber when toJson declines the recipe, or
// whatever Json::write reports for the finished value.
std::expected<QByteArray, Json::WriteFailure> encode(const ConvertRecipe &recipe, Json::Layout layout)
{
    const auto value = toJson(recipe);
    if (!value)
        return std::unexpected(Json::WriteFailure::nonFiniteNumber);
    return Json::write(*value, layout);
}

std::expected<ConvertRecipe, RecipeDecodeError> decode(const QByteArray &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Syntax errors belong to the text as a whole, so they carry an empty path and put the
    // parser's own message into the description.
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(RecipeDecodeError{Kind::dataCorrupted, QString(),
                                                 QStringLiteral("The given data was not valid JSON: %1")
                                                     .arg(parseError.errorString())});
    // Valid JSON with an array at the top gets this far. It is turned away with the same kind and
    // message that asObject uses for a nested value.
    if (!document.isObject())
        return std::unexpected(RecipeDecodeError{Kind::typeMismatch, QString(),
                                                 QStringLiteral("Expected to decode a keyed container.")});
    return fromJson(document.object());
}

// The boundary between throwing and returning: a Failure from any depth ends here as an unexpected
// value. Starting with an empty path makes members report as "pdf.dpi". Other exceptions are not
// caught.
std::expected<ConvertRecipe, RecipeDecodeError> fromJson(const QJsonValue &value)
{
    try {
        return readRecipe(Reader::asObject(value, QString()));
    } catch (const Failure &failure) {
        return std::unexpected(failure.error);
    }
}

} // namespace Tamble::RecipeJson
