/*
 * Gives QML an editable view of a recipe draft: the values as one map, a field-by-field setter,
 * option lists, and the answers that decide which controls appear. Reads go through draft(), which
 * prefers the draft of the model's open editor and otherwise falls back to a local copy. Writes go
 * through edit(), which hands the change to the model when there is one and applies it to the
 * local copy when there is none. Both paths end in the changed signal, which also follows language
 * switches and store changes. Enumerations cross to QML as their case names and absent optionals
 * as an empty string or 0, and set() turns them back.
 */
#include "presets/views/draft_binding.h"

#include "platform/folder_bookmark.h"
#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "presets/editor_choices.h"
#include "presets/presets_window_model.h"
#include "recipes/format_targets.h"
#include "recipes/formatting.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"
#include "store/preset_store.h"
#include "platform/localized_count.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace Tamble {

namespace {

// The shape shared by every option list here: a "value" that set() can take back and a "title" to
// show. kindOptions() adds a third key of its own.
QVariantMap option(const QVariant &value, const QString &title)
{
    return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

template <typename T, typename Convert>
QVariantList options(const QList<EditorOption<T>> &list, Convert convert)
{
    QVariantList out;
    for (const EditorOption<T> &entry : list)
        out.append(option(convert(entry.value), entry.title));
    return out;
}

// The value goes out as the case name, the same text assignName() parses when the choice comes
// back through set().
template <typename E>
QVariantList namedOptions(const QList<std::pair<E, QString>> &list)
{
    QVariantList out;
    for (const auto &[value, title] : list)
        out.append(option(name(value), title));
    return out;
}

// Takes localization keys instead of finished titles and looks them up on each call, so the titles
// follow the current language.
template <typename E>
QVariantList keyedOptions(std::initializer_list<std::pair<E, const char *>> rows)
{
    QVariantList out;
    for (const auto &[value, key] : rows)
        out.append(option(name(value), TambleLocalizedBundle::localizedString(key)));
    return out;
}

// A field written from QML: the enumeration of that case name, if it is one.
template <typename E>
bool assignName(E &field, const QVariant &value)
{
    // Anything but a string naming a case is refused and leaves the field as it was; set() relies
    // on this to drop the whole write.
    if (value.typeId() != QMetaType::QString)
        return false;
    const auto parsed = fromName<E>(value.toString());
    if (!parsed)
        return false;
    field = *parsed;
    return true;
}

// QVariant also converts text and booleans to double, so a successful conversion is not enough.
// With the type checks, the string "12" and the value true are both refused instead of being
// stored as 12 and 1.
bool isNumber(const QVariant &value)
{
    bool ok = false;
    value.toDouble(&ok);
    return ok && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Bool;
}

// QFileInfo gives an empty file name for a path that ends in a slash, so trailing slashes go
// first: "/Volumes/Work/Out/" becomes "Out". The size check stops at a lone "/", so the root is
// not trimmed to nothing.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

// An output that the draft's kind cannot write (after the kind changed, or a merged PDF went
// back to one output per file) goes: the kind's first output takes its place.
void keepOfferedOutput(Draft &d)
{
    const auto outputs = EditorChoices::formatChoices(d.kind);
    // An output the kind still offers is kept, so changing the kind replaces the user's choice
    // only when it has to. With no outputs on offer the identifier stays as it is, since there is
    // no first one to take.
    const bool offered = std::ranges::any_of(outputs, [&](const auto &o) { return o.value == d.outputIdentifier; });
    if (!offered && !outputs.isEmpty())
        d.outputIdentifier = outputs.first().value;
}

} // namespace

// A draft made from no preset is what a new preset starts from, so the binding has usable values
// before anything is set. The other constructor delegates here and gets the language connection
// with it.
DraftBinding::DraftBinding(QObject *parent) : QObject(parent), m_draft(nullptr)
{
    // Every option list and word is in the current language: a switch redraws them.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &DraftBinding::changed);
}

// Binds to the window's model and its store. The local copy starts from the open editor, if there
// is one, and is refreshed on each editorChanged.
DraftBinding::DraftBinding(PresetsWindowModel &model, QObject *parent) : DraftBinding(parent)
{
    m_model = &model;
    m_store = &model.store();
    if (model.editor())
        m_draft = model.editor()->draft;
    connect(&model, &PresetsWindowModel::editorChanged, this, [this] {
        // The copy is refreshed only while an editor is open. When the editor closes, draft()
        // falls back to the last draft shown, so views that are still alive keep reading sensible
        // values.
        if (m_model && m_model->editor())
            m_draft = m_model->editor()->draft;
        Q_EMIT changed();
    });
    // Store changes matter even when the draft stays the same: isFinderMenuFull() counts the
    // stored presets.
    connect(&model.store(), &PresetStore::changed, this, &DraftBinding::changed);
}

// The reference points into the model's editor or the local copy, so it must not be held across an
// edit or a change of editor. set() takes a copy for its work.
const Draft &DraftBinding::draft() const
{
    if (m_model && m_model->editor())
        return m_model->editor()->draft;
    return m_draft;
}

void DraftBinding::setDraft(const Draft &draft)
{
    edit([&](Draft &d) { d = draft; });
}

// Gives the binding a store, or none with null; isFinderMenuFull() then answers false.
void DraftBinding::setStore(PresetStore *store)
{
    // Drops every connection from the old store to this object. Otherwise the old store would go
    // on announcing changes here, and setting the same store twice would emit changed twice for
    // each change.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store)
        connect(store, &PresetStore::changed, this, &DraftBinding::changed);
    Q_EMIT changed();
}

// The one way a draft is changed here; setDraft(), set() and chooseFolder() all end in it. With a
// model but no open editor the change is dropped, because editDraft() does nothing then.
void DraftBinding::edit(const std::function<void(Draft &)> &change)
{
    if (m_model) {
        // The model announces the change, and the binding follows it.
        m_model->editDraft(change);
        // Returning here keeps the signal single: the model's editorChanged has already refreshed
        // the copy and emitted changed.
        return;
    }
    change(m_draft);
    Q_EMIT changed();
}

// The keys are the field names set() accepts, except fixedFolderPath, which is changed by
// chooseFolder() together with its bookmark. An absent codec reads as an empty string and an
// absent frame rate cap as 0. A new field needs an entry here and a branch in set().
QVariantMap DraftBinding::values() const
{
    const Draft &d = draft();
    return {
        {QStringLiteral("name"), d.name},
        {QStringLiteral("symbolName"), d.symbolName},
        {QStringLiteral("sourceFilter"), name(d.sourceFilter)},
        {QStringLiteral("outputIdentifier"), d.outputIdentifier},
        {QStringLiteral("quality"), d.quality},
        {QStringLiteral("resizeMode"), name(d.resizeMode)},
        {QStringLiteral("resizeWidth"), d.resizeWidth},
        {QStringLiteral("resizeHeight"), d.resizeHeight},
        {QStringLiteral("metadata"), name(d.metadata)},
        {QStringLiteral("preserveFileDates"), d.preserveFileDates},
        {QStringLiteral("convertToSRGB"), d.convertToSRGB},
        {QStringLiteral("destinationMode"), name(d.destinationMode)},
        {QStringLiteral("mirrorName"), d.mirrorName},
        {QStringLiteral("fixedFolderPath"), d.fixedFolderPath},
        {QStringLiteral("conflict"), name(d.conflict)},
        {QStringLiteral("nameTemplate"), d.nameTemplate},
        {QStringLiteral("kind"), name(d.kind)},
        {QStringLiteral("pdfProfileKey"), d.pdfProfileKey},
        {QStringLiteral("videoCodec"), d.videoCodec.value_or(QString())},
        {QStringLiteral("videoTier"), name(d.videoTier)},
        {QStringLiteral("frameRateCap"), d.frameRateCap.value_or(0)},
        {QStringLiteral("videoAudio"), name(d.videoAudio)},
        {QStringLiteral("videoAudioBitrateKbps"), d.videoAudioBitrateKbps},
        {QStringLiteral("audioBitrateKbps"), d.audioBitrateKbps},
        {QStringLiteral("usesTargetSize"), d.usesTargetSize},
        // A JavaScript number holds every byte count a target can be.
        {QStringLiteral("targetBytes"), double(d.targetBytes)},
        {QStringLiteral("merge"), name(d.merge)},
        {QStringLiteral("zipOutputs"), d.zipOutputs},
        {QStringLiteral("showsInFinderMenu"), d.showsInFinderMenu},
    };
}

// Works on a copy and writes it back only if the value fits the field. An unknown field name or a
// value of the wrong type therefore changes nothing and emits nothing.
void DraftBinding::set(const QString &field, const QVariant &value)
{
    Draft d = draft();
    bool ok = true;
    const bool isText = value.typeId() == QMetaType::QString;
    // QML numbers may arrive as doubles, so they are rounded to the nearest whole number, halves
    // away from zero: 12.5 becomes 13. A value of 3000000000 is stored as 2147483647 instead of
    // wrapping to a negative number.
    const auto whole = [&](int &target) {
        if (!isNumber(value))
            return false;
        // Beyond what an int holds the field takes the nearest it can.
        target = int(std::clamp(std::llround(value.toDouble()), qint64(INT_MIN), qint64(INT_MAX)));
        return true;
    };
    const auto text = [&](QString &target) {
        if (!isText)
            return false;
        target = value.toString();
        return true;
    };
    // Only a real boolean is taken; a number or the text "true" is refused, although QVariant
    // could convert both.
    const auto flag = [&](bool &target) {
        if (value.typeId() != QMetaType::Bool)
            return false;
        target = value.toBool();
        return true;
    };

    if (field == u"name")
        ok = text(d.name);
    else if (field == u"symbolName")
        ok = text(d.symbolName);
    else if (field == u"sourceFilter")
        ok = assignName(d.sourceFilter, value);
    else if (field == u"outputIdentifier")
        ok = text(d.outputIdentifier);
    else if (field == u"quality") {
        ok = isNumber(value);
        if (ok)
            d.quality = value.toDouble();
    } else if (field == u"resizeMode")
        ok = assignName(d.resizeMode, value);
    else if (field == u"resizeWidth")
        ok = whole(d.resizeWidth);
    else if (field == u"resizeHeight")
        ok = whole(d.resizeHeight);
    else if (field == u"metadata")
        ok = assignName(d.metadata, value);
    else if (field == u"preserveFileDates")
        ok = flag(d.preserveFileDates);
    else if (field == u"convertToSRGB")
        ok = flag(d.convertToSRGB);
    else if (field == u"destinationMode")
        ok = assignName(d.destinationMode, value);
    else if (field == u"mirrorName")
        ok = text(d.mirrorName);
    else if (field == u"conflict")
        ok = assignName(d.conflict, value);
    else if (field == u"nameTemplate")
        ok = text(d.nameTemplate);
    else if (field == u"kind") {
        // The output is checked only when the kind really changes. Choosing the current kind again
        // leaves an output outside the offered list alone.
        const InputKind before = d.kind;
        ok = assignName(d.kind, value);
        if (ok && d.kind != before)
            keepOfferedOutput(d);
    }
    else if (field == u"pdfProfileKey")
        ok = text(d.pdfProfileKey);
    else if (field == u"videoCodec") {
        // An empty string is a valid answer here, not a refusal: it means no codec is set,
        // matching what values() and codecOptions() send.
        ok = isText;
        if (ok)
            d.videoCodec = value.toString().isEmpty() ? std::nullopt : std::optional(value.toString());
    } else if (field == u"videoTier")
        ok = assignName(d.videoTier, value);
    else if (field == u"frameRateCap") {
        // Zero or less removes the cap, and a positive number sets it: 30 caps at 30, while 0 and
        // -5 both mean no cap. The local integer is needed because the field itself is optional.
        int cap = 0;
        ok = whole(cap);
        if (ok)
            d.frameRateCap = cap > 0 ? std::optional(cap) : std::nullopt;
    } else if (field == u"videoAudio")
        ok = assignName(d.videoAudio, value);
    else if (field == u"videoAudioBitrateKbps")
        ok = whole(d.videoAudioBitrateKbps);
    else if (field == u"audioBitrateKbps")
        ok = whole(d.audioBitrateKbps);
    else if (field == u"usesTargetSize")
        ok = flag(d.usesTargetSize);
    else if (field == u"targetBytes") {
        // A negative size is refused and the old one stays, unlike the frame rate cap, where a
        // negative number clears the field. Fractions are rounded to whole bytes.
        ok = isNumber(value) && value.toDouble() >= 0;
        if (ok)
            d.targetBytes = qint64(std::llround(value.toDouble()));
    } else if (field == u"merge") {
        const ConvertRecipe::Merge before = d.merge;
        ok = assignName(d.merge, value);
        // One output per file again: a PDF output of the merge is no image output.
        if (ok && d.merge != before)
            keepOfferedOutput(d);
    }
    else if (field == u"zipOutputs")
        ok = flag(d.zipOutputs);
    else if (field == u"showsInFinderMenu")
        ok = flag(d.showsInFinderMenu);
    else
        ok = false;

    // One write for the whole field, including an output replaced along with the kind or merge, so
    // views never see the new kind with the old kind's output.
    if (ok)
        setDraft(d);
}

// Takes local folders only; other URLs are ignored. If no bookmark can be made, the path is still
// stored, with an empty bookmark.
void DraftBinding::chooseFolder(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    const QString path = folder.toLocalFile();
    const QByteArray bookmark = FolderBookmark().makeBookmark(path).value_or(QByteArray());
    // Path and bookmark change in one edit, so the draft never pairs a new path with the bookmark
    // of the folder chosen before.
    edit([&](Draft &d) {
        d.fixedFolderPath = path;
        d.fixedFolderBookmark = bookmark;
    });
}

// Dots in the symbol name become underscores in the key: "doc.text" is looked up as
// "preset.symbol.doc_text". Getting the key itself back is taken as having no title, and the raw
// symbol name is shown.
QString DraftBinding::symbolTitle(const QString &symbolName)
{
    const QString key = QStringLiteral("preset.symbol.") + QString(symbolName).replace(u'.', u'_');
    const QString title = TambleLocalizedBundle::localizedString(key);
    return title == key ? symbolName : title;
}

QString DraftBinding::conflictHint(bool keepsOriginals) const
{
    return EditorChoices::conflictHint(draft(), keepsOriginals).value_or(QString());
}

// Both parts are needed: changing the kind does not reset the merge choice, so a video draft can
// still carry allIntoOnePDF from when it was an image draft.
bool DraftBinding::isMergedPDF() const
{
    const Draft &d = draft();
    return d.kind == InputKind::image && d.merge == ConvertRecipe::Merge::allIntoOnePDF;
}

// The kind alone does not decide this, since a video draft may have an output that is not a video
// container.
bool DraftBinding::isVideoOutput() const
{
    const Draft &d = draft();
    return d.kind == InputKind::video && Draft::videoContainerOutputs().contains(d.outputIdentifier);
}

// An output identifier listed among the video containers is never treated as audio, whatever the
// draft itself answers.
bool DraftBinding::isAudioOutput() const
{
    return draft().isAudioOutput() && !Draft::videoContainerOutputs().contains(draft().outputIdentifier);
}

bool DraftBinding::isLossyImageOutput() const
{
    const QString &id = draft().outputIdentifier;
    return UTType::fromIdentifier(id).has_value() && Draft::lossyImageOutputs().contains(id);
}

// The order matters. PDF pages that are rendered are judged by their image format first; otherwise
// the next test would show quality for every draft of kind PDF, even with a lossless output.
bool DraftBinding::showsQuality() const
{
    if (rendersPDFPages())
        return isLossyImageOutput();
    if (draft().kind == InputKind::pdf || isMergedPDF())
        return true;
    return draft().outputTakesQuality();
}

// A merged PDF counts too, because its draft is still of kind image.
bool DraftBinding::showsDimensions() const
{
    return draft().kind == InputKind::image || isVideoOutput() || isStillOutput() || rendersPDFPages();
}

// Names the control for the quality section; the first match wins. A merged PDF is tested first
// because its kind is image, and a PDF draft gets the profile list unless its pages are rendered,
// which leads to the slider. The audio kind is tested again near the end for outputs that
// isAudioOutput() turns down. What remains gets "modes".
QString DraftBinding::qualityContent() const
{
    const InputKind kind = draft().kind;
    if (isMergedPDF())
        return QStringLiteral("pdfProfile");
    if (isAudioOutput())
        return QStringLiteral("audioBitrate");
    if (kind == InputKind::pdf && !rendersPDFPages())
        return QStringLiteral("pdfProfile");
    if (rendersPDFPages() || isStillOutput())
        return QStringLiteral("slider");
    if (kind == InputKind::audio)
        return QStringLiteral("audioBitrate");
    return QStringLiteral("modes");
}

// The order of the list is fixed. A video output gives codec, frameRate, srgb, zip, preserveDates;
// an image draft with one output per file gives merge, srgb, zip, preserveDates. Merging into one
// PDF drops srgb but keeps merge, so the user can switch back.
QStringList DraftBinding::tiles() const
{
    QStringList out;
    const bool image = draft().kind == InputKind::image;
    if (isVideoOutput())
        out << QStringLiteral("codec") << QStringLiteral("frameRate");
    if (image)
        out << QStringLiteral("merge");
    if ((image && !isMergedPDF()) || isVideoOutput())
        out << QStringLiteral("srgb");
    out << QStringLiteral("zip") << QStringLiteral("preserveDates");
    return out;
}

QVariantList DraftBinding::formatOptions() const
{
    return options(EditorChoices::formatChoices(draft().kind), [](const QString &v) { return QVariant(v); });
}

QVariantList DraftBinding::pdfProfileOptions() const
{
    return options(EditorChoices::pdfProfileOptions(), [](const QString &v) { return QVariant(v); });
}

// Sizes go out as doubles, as targetBytes does in values(), so the current choice can be matched
// against the list.
QVariantList DraftBinding::targetSizeOptions() const
{
    const QList<EditorOption<qint64>> choices = EditorChoices::targetSizeOptions();
    QVariantList out = options(choices, [](qint64 v) { return QVariant(double(v)); });
    const qint64 current = draft().targetBytes;
    // A size of the user's own (or an imported one) stays choosable, first.
    if (std::none_of(choices.begin(), choices.end(), [&](const auto &c) { return c.value == current; }))
        out.prepend(option(double(current), formatByteCount(current)));
    return out;
}

QVariantList DraftBinding::videoTierOptions() const
{
    return options(EditorChoices::videoTierOptions(), [](VideoProfile::Tier v) { return QVariant(name(v)); });
}

QVariantList DraftBinding::resizeOptions() const
{
    using M = Draft::ResizeMode;
    // QT_TRID_NOOP only marks a key for translation tools; the lookup happens in keyedOptions() on
    // each call.
    return keyedOptions<M>({{M::none, QT_TRID_NOOP("preset.editor.resize.none")},
                            {M::longEdge, QT_TRID_NOOP("preset.editor.resize.long_edge")},
                            {M::fit, QT_TRID_NOOP("preset.editor.resize.fit")},
                            {M::percent, QT_TRID_NOOP("preset.editor.resize.percent")},
                            {M::retina, QT_TRID_NOOP("preset.editor.resize.retina")}});
}

QVariantList DraftBinding::metadataOptions() const
{
    return namedOptions(EditorChoices::metadataOptions());
}

QVariantList DraftBinding::audioTrackOptions() const
{
    return options(EditorChoices::audioTrackOptions(), [](VideoProfile::AudioMode v) { return QVariant(name(v)); });
}

QVariantList DraftBinding::destinationOptions() const
{
    using M = Draft::DestinationMode;
    return keyedOptions<M>({{M::sameFolder, "preset.editor.destination.same"},
                            {M::mirror, "preset.editor.destination.mirror"},
                            {M::fixed, "preset.editor.destination.fixed"}});
}

QVariantList DraftBinding::conflictOptions() const
{
    return namedOptions(EditorChoices::conflictOptions());
}

QVariantList DraftBinding::codecOptions() const
{
    return options(EditorChoices::codecChoices(),
                   [](const std::optional<QString> &v) { return QVariant(v.value_or(QString())); });
}

// No cap is sent as 0, which set() turns back into an absent cap.
QVariantList DraftBinding::frameRateOptions() const
{
    return options(EditorChoices::frameRateOptions(), [](const std::optional<int> &v) { return QVariant(v.value_or(0)); });
}

QVariantList DraftBinding::mergeOptions() const
{
    using M = ConvertRecipe::Merge;
    return keyedOptions<M>({{M::perFile, QT_TRID_NOOP("preset.editor.merge.per_file")},
                            {M::allIntoOnePDF, QT_TRID_NOOP("preset.editor.merge.one_pdf")}});
}

QVariantList DraftBinding::kindOptions() const
{
    // A kind needs a row in both tables: without one here its title is empty, and without one in
    // the next it has no kindSymbol entry.
    static constexpr std::pair<InputKind, const char *> keys[] = {
        {InputKind::image, QT_TRID_NOOP("preset.editor.kind.image")},
        {InputKind::pdf, QT_TRID_NOOP("preset.editor.kind.pdf")},
        {InputKind::video, QT_TRID_NOOP("preset.editor.kind.video")},
        {InputKind::audio, QT_TRID_NOOP("preset.editor.kind.audio")},
    };
    static constexpr std::pair<InputKind, const char *> symbols[] = {
        {InputKind::image, "photo"}, {InputKind::pdf, "doc.text"}, {InputKind::video, "film"}, {InputKind::audio, "waveform"}};
    QList<InputKind> kinds = FormatTargets::kindsWithTargets();
    // A draft of a kind no longer offered still shows its own kind, last.
    if (!kinds.contains(draft().kind))
        kinds.append(draft().kind);
    const auto title = [&](InputKind kind) {
        for (const auto &[k, key] : keys) {
            if (k == kind)
                return TambleLocalizedBundle::localizedString(key);
        }
        return QString();
    };
    // An image recipe that also takes PDFs (one that combines them into one PDF) says so, as the
    // preset's kinds are listed elsewhere: "Images, PDFs".
    const bool imagesWithPDFs = draft().kind == InputKind::image && draft().recipe().appliesTo.contains(InputKind::pdf);
    QVariantList out;
    for (InputKind kind : kinds) {
        QVariantMap entry = option(name(kind), QString());
        // Replaces the empty title given to option() above. Only the image entry can carry the
        // combined title; the PDF entry keeps its own.
        entry[QStringLiteral("title")] = kind == InputKind::image && imagesWithPDFs
                                             ? title(InputKind::image) + QStringLiteral(", ") + title(InputKind::pdf)
                                             : title(kind);
        for (const auto &[k, symbol] : symbols) {
            if (k == kind)
                entry[QStringLiteral("kindSymbol")] = QString::fromLatin1(symbol);
        }
        out.append(entry);
    }
    return out;
}

QVariantList DraftBinding::sourceFilterOptions() const
{
    using F = Draft::SourceFilter;
    // The type names are the same in every language.
    return {option(name(F::any), localized("preset.editor.source.any")), option(name(F::heic), QStringLiteral("HEIC")),
            option(name(F::raw), QStringLiteral("RAW")), option(name(F::png), QStringLiteral("PNG"))};
}

QString DraftBinding::qualityLabel() const
{
    return EditorChoices::qualityLabel(draft());
}

// The profile's key doubles as a localization key, and its hint is stored under the same key with
// ".hint" added. A new profile therefore needs both texts.
QString DraftBinding::pdfProfileHint() const
{
    return TambleLocalizedBundle::localizedString(draft().pdfProfileKey + QStringLiteral(".hint"));
}

QString DraftBinding::resizeWidthLabel() const
{
    return EditorChoices::resizeWidthLabel(draft().resizeMode);
}

QString DraftBinding::namingPreview() const
{
    return EditorChoices::namingPreview(draft());
}

// Joins up to three parts with a middle dot: the merge choice for image drafts only, the
// destination, and a sample name. With one output per file and a mirror folder called Web, the
// middle part reads "Web/".
QString DraftBinding::advancedSummary() const
{
    const Draft &d = draft();
    QStringList parts;
    if (d.kind == InputKind::image) {
        parts << (d.merge == ConvertRecipe::Merge::allIntoOnePDF ? localized("preset.editor.merge.one_pdf")
                                                                 : localized("preset.editor.merge.per_file"));
    }
    // An empty mirror name is shown as Tamble. A fixed destination with no folder chosen yet has
    // no name to show, so it falls through to the general label of its mode.
    if (d.destinationMode == Draft::DestinationMode::mirror)
        parts << (d.mirrorName.isEmpty() ? QStringLiteral("Tamble") : d.mirrorName) + u'/';
    else if (d.destinationMode == Draft::DestinationMode::fixed && !d.fixedFolderPath.isEmpty())
        parts << lastPathComponent(d.fixedFolderPath) + u'/';
    else
        parts << EditorChoices::destinationLabel(d.destinationMode);
    parts << EditorChoices::namingPreview(d);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString DraftBinding::fixedFolderName() const
{
    const QString &path = draft().fixedFolderPath;
    return path.isEmpty() ? localized("editor.destination.none") : lastPathComponent(path);
}

// The locale follows the interface language, not the system's, so numbers match the words around
// them. The empty check comes before at(0), which needs at least one character.
QString DraftBinding::summary() const
{
    QString text = RecipeSummary::summary(draft().recipe(), QLocale(currentUILanguageCode()));
    if (!text.isEmpty())
        text.replace(0, 1, text.at(0).toUpper());
    return text;
}

int DraftBinding::nameLimit()
{
    return PresetStore::kMaxNameLength;
}

bool DraftBinding::nameIsBlank() const
{
    // Line breaks count as blank too: a pasted break is no name.
    return PresetStore::isBlankName(draft().name);
}

// Tells whether this draft would find no free place in the Finder menu. Without a store it answers
// false.
bool DraftBinding::isFinderMenuFull() const
{
    if (!m_store)
        return false;
    int count = m_store->finderMenuCount();
    // A preset already stored in the menu must not be counted against itself. With the count at
    // the limit, such a preset sees one less and is not full, while any other draft sees a full
    // menu. The stored state decides, not the draft's, so switching it off and on again before
    // saving still works.
    if (const auto id = draft().editingID()) {
        if (const Preset *stored = m_store->preset(*id); stored && stored->showsInFinderMenu())
            --count;
    }
    return count >= PresetStore::kFinderMenuLimit;
}

QString DraftBinding::menuFullText() const
{
    return localizedCount("settings.presets.menu_full %lld", PresetStore::kFinderMenuLimit, PresetStore::kFinderMenuLimit);
}

} // namespace Tamble
