#include "recipes/skip_reason.h"

#include "platform/localization.h"
#include "platform/unicode_text.h"
#include "platform/uniform_type.h"
#include "recipes/formatting.h"
#include "platform/localized_count.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>

namespace Tamble {
namespace {

struct CaseInfo
{
    SkipReason::Case kind;
    const char *name;
    const char *key;
};

// Declaration order; the localization key of each case.
constexpr CaseInfo kCases[SkipReason::kCaseCount] = {
    {SkipReason::Case::tooLarge, "tooLarge", QT_TRID_NOOP("skip.too_large %@")},
    {SkipReason::Case::unsupportedType, "unsupportedType", QT_TRID_NOOP("skip.unsupported %@")},
    {SkipReason::Case::notThisPresetsSource, "notThisPresetsSource", QT_TRID_NOOP("skip.not_this_preset %@")},
    {SkipReason::Case::unreadableFormat, "unreadableFormat", QT_TRID_NOOP("skip.unsupported %@")},
    {SkipReason::Case::clipTooLongForGIF, "clipTooLongForGIF", QT_TRID_NOOP("skip.clip_too_long %lld")},
    {SkipReason::Case::gifShortened, "gifShortened", QT_TRID_NOOP("note.gif_shortened %lld")},
    {SkipReason::Case::tracksDropped, "tracksDropped", QT_TRID_NOOP("skip.tracks_dropped %@")},
    {SkipReason::Case::singleFrameOnly, "singleFrameOnly", QT_TRID_NOOP("skip.single_frame_only %lld")},
    {SkipReason::Case::ioFailure, "ioFailure", QT_TRID_NOOP("skip.io_failure")},
    {SkipReason::Case::alreadyConverted, "alreadyConverted", QT_TRID_NOOP("skip.already_converted")},
    {SkipReason::Case::alreadySmallEnough, "alreadySmallEnough", QT_TRID_NOOP("skip.already_small_enough")},
    {SkipReason::Case::encryptedPDF, "encryptedPDF", QT_TRID_NOOP("skip.encrypted_pdf")},
    {SkipReason::Case::signedPDF, "signedPDF", QT_TRID_NOOP("skip.signed_pdf")},
    {SkipReason::Case::pdfAttachments, "pdfAttachments", QT_TRID_NOOP("skip.pdf_attachments")},
    {SkipReason::Case::remuxNotPossible, "remuxNotPossible", QT_TRID_NOOP("skip.remux_not_possible")},
    {SkipReason::Case::drmProtected, "drmProtected", QT_TRID_NOOP("skip.drm_protected")},
    {SkipReason::Case::noVideoTrack, "noVideoTrack", QT_TRID_NOOP("skip.no_video_track")},
    {SkipReason::Case::noAudioTrack, "noAudioTrack", QT_TRID_NOOP("skip.no_audio_track")},
    {SkipReason::Case::timedOut, "timedOut", QT_TRID_NOOP("skip.timed_out")},
    {SkipReason::Case::targetUnreachable, "targetUnreachable", QT_TRID_NOOP("skip.target_unreachable")},
    {SkipReason::Case::originalNotReplaced, "originalNotReplaced", QT_TRID_NOOP("skip.original_not_replaced")},
    {SkipReason::Case::cancelled, "cancelled", QT_TRID_NOOP("skip.cancelled")},
    {SkipReason::Case::diskFull, "diskFull", QT_TRID_NOOP("skip.disk_full")},
    {SkipReason::Case::permissionDenied, "permissionDenied", QT_TRID_NOOP("skip.permission_denied")},
    {SkipReason::Case::fileBusy, "fileBusy", QT_TRID_NOOP("skip.file_busy")},
    {SkipReason::Case::destinationUnavailable, "destinationUnavailable", QT_TRID_NOOP("skip.destination_unavailable")},
    {SkipReason::Case::corruptSource, "corruptSource", QT_TRID_NOOP("skip.corrupt_source")},
    {SkipReason::Case::tooManyPixels, "tooManyPixels", QT_TRID_NOOP("skip.too_many_pixels %lld")},
    {SkipReason::Case::nameTooLong, "nameTooLong", QT_TRID_NOOP("skip.name_too_long")},
    {SkipReason::Case::systemFolder, "systemFolder", QT_TRID_NOOP("skip.system_folder")},
    {SkipReason::Case::pictureTooSmall, "pictureTooSmall", QT_TRID_NOOP("skip.too_small %@")},
};

const CaseInfo &info(SkipReason::Case c)
{
    return kCases[static_cast<int>(c)];
}

bool hasIntegerPayload(SkipReason::Case c)
{
    using C = SkipReason::Case;
    return c == C::tooLarge || c == C::clipTooLongForGIF || c == C::gifShortened || c == C::singleFrameOnly
        || c == C::tooManyPixels;
}

bool hasTextPayload(SkipReason::Case c)
{
    using C = SkipReason::Case;
    return c == C::unsupportedType || c == C::notThisPresetsSource || c == C::unreadableFormat
        || c == C::tracksDropped || c == C::ioFailure || c == C::pictureTooSmall;
}

// The cases without payload, by name; built once.
const QHash<QString, SkipReason::Case> &simpleCases()
{
    static const QHash<QString, SkipReason::Case> table = [] {
        QHash<QString, SkipReason::Case> t;
        for (const CaseInfo &c : kCases) {
            if (!hasIntegerPayload(c.kind) && !hasTextPayload(c.kind))
                t.insert(QString::fromLatin1(c.name), c.kind);
        }
        return t;
    }();
    return table;
}

// An optional sign and at least one ASCII digit, within signed 64 bits; anything else reads as 0.
qint64 readInteger(QStringView text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        i = 1;
    if (i >= text.size())
        return 0;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<SkipReason::Case> posixTable(int code)
{
    using C = SkipReason::Case;
    switch (code) {
    case EPERM: return C::permissionDenied;
    case ENOENT: return C::destinationUnavailable;
    case ENXIO: return C::destinationUnavailable;
    case EACCES: return C::permissionDenied;
    case EBUSY: return C::fileBusy;
    case ENODEV: return C::destinationUnavailable;
    case ETXTBSY: return C::fileBusy;
    case ENOSPC: return C::diskFull;
    case EROFS: return C::permissionDenied;
    case EDQUOT: return C::diskFull;
    case ESTALE: return C::destinationUnavailable;
    case ENAMETOOLONG: return C::nameTooLong;
    default: return std::nullopt;
    }
}

} // namespace

SkipReason SkipReason::simple(Case c)
{
    Q_ASSERT(!hasIntegerPayload(c) && !hasTextPayload(c));
    return SkipReason(c);
}

qint64 SkipReason::number() const
{
    const auto *n = std::get_if<qint64>(&m_payload);
    return n ? *n : 0;
}

QString SkipReason::text() const
{
    const auto *s = std::get_if<QString>(&m_payload);
    return s ? *s : QString();
}

QString SkipReason::stableString() const
{
    const QString caseName = QString::fromLatin1(info(m_case).name);
    if (hasIntegerPayload(m_case))
        return caseName + u':' + QString::number(number());
    if (hasTextPayload(m_case))
        return caseName + u':' + text();
    return caseName;
}

std::optional<SkipReason> SkipReason::fromStableString(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    const QStringView caseName = colon < 0 ? text : text.left(colon);
    const QStringView payload = colon < 0 ? QStringView() : text.mid(colon + 1);

    const auto &table = simpleCases();
    if (const auto it = table.constFind(caseName.toString()); it != table.cend())
        return SkipReason(it.value());
    for (const CaseInfo &c : kCases) {
        if (caseName != QLatin1StringView(c.name))
            continue;
        if (hasIntegerPayload(c.kind))
            return SkipReason(c.kind, readInteger(payload));
        if (hasTextPayload(c.kind))
            return SkipReason(c.kind, payload.toString());
    }
    return std::nullopt;
}

bool SkipReason::isFailure() const
{
    switch (m_case) {
    case Case::alreadyConverted:
    case Case::alreadySmallEnough:
    case Case::notThisPresetsSource:
    case Case::unsupportedType:
    case Case::pictureTooSmall:
    case Case::cancelled:
    case Case::gifShortened:
    case Case::tracksDropped:
    // Refused to keep what converting would lose: the PDF is fine and stays as it is.
    case Case::signedPDF:
    case Case::pdfAttachments:
    // Left alone on purpose: nothing there is for converting.
    case Case::systemFolder:
        return false;
    default:
        return true;
    }
}

QString SkipReason::localizedText() const
{
    const char *key = info(m_case).key;
    switch (m_case) {
    case Case::tooLarge:
        return localized(key, formatByteCount(number()));
    case Case::unsupportedType:
    case Case::unreadableFormat:
        // A file whose type nothing tells (no extension, no telling contents) has no label to show.
        if (typeLabel(text()).isEmpty())
            return localized("skip.unsupported_unknown");
        return localized(key, typeLabel(text()));
    case Case::notThisPresetsSource:
        return localized(key, typeLabel(text()));
    case Case::pictureTooSmall:
        return localized(key, text());
    case Case::clipTooLongForGIF:
    case Case::gifShortened:
        return localized(key, number());
    case Case::tooManyPixels:
        // In whole megapixels, rounded up: a picture just over the limit does not read as at it.
        return localized(key, (std::max<qint64>(number(), 0) + 999'999) / 1'000'000);
    case Case::singleFrameOnly:
        return localizedCount(key, number(), number());
    case Case::tracksDropped:
        return UnicodeText::upperCasedFirstGrapheme(localized(key, text()));
    default:
        return localized(key);
    }
}

QString SkipReason::typeLabel(const QString &identifier)
{
    if (!identifier.contains(u'.') && identifier != identifier.toLower())
        return identifier;
    if (const auto type = UTType::fromIdentifier(identifier)) {
        const QString ext = type->preferredFilenameExtension();
        if (!ext.isEmpty())
            return ext.toUpper();
        const QString description = type->localizedDescription();
        if (!description.isEmpty())
            return description;
    }
    return identifier.section(u'.', -1).toUpper();
}

SkipReason SkipReason::classify(const SystemError &error, const QString &path)
{
    if (error.underlying && error.underlying->domain == SystemError::Domain::posix) {
        if (const auto c = posixTable(error.underlying->code))
            return SkipReason(*c);
        return ioFailure(QFileInfo(path).fileName());
    }
    if (error.domain == SystemError::Domain::posix) {
        if (const auto c = posixTable(error.code))
            return SkipReason(*c);
    }
    return ioFailure(QFileInfo(path).fileName());
}

} // namespace Tamble
