#pragma once

#include "platform/system_error.h"

#include <QString>

#include <optional>
#include <variant>

namespace Tamble {

// Why a file was not converted, or a note on one that was. The history stores a reason by its
// stable string, so that form is a file format: it must stay readable across versions.
class SkipReason
{
public:
    enum class Case {
        tooLarge,             // bytes
        unsupportedType,      // identifier
        notThisPresetsSource, // identifier
        unreadableFormat,     // identifier
        clipTooLongForGIF,    // seconds
        gifShortened,         // seconds
        tracksDropped,        // phrase
        singleFrameOnly,      // frames
        ioFailure,            // file name
        alreadyConverted,
        alreadySmallEnough,
        encryptedPDF,
        signedPDF,
        pdfAttachments,
        remuxNotPossible,
        drmProtected,
        noVideoTrack,
        noAudioTrack,
        timedOut,
        targetUnreachable,
        originalNotReplaced,
        cancelled,
        diskFull,
        permissionDenied,
        fileBusy,
        destinationUnavailable,
        corruptSource,
        tooManyPixels,        // pixels: a picture with more than the image pipeline decodes
        nameTooLong,          // an output's name, or a path, longer than the file system takes
        systemFolder,         // the root, a folder of the system itself or a pseudo file system
        pictureTooSmall,      // phrase: the size of a picture smaller than the encoder takes, "32×8"
    };
    static constexpr int kCaseCount = 31;

    static SkipReason tooLarge(qint64 bytes) { return SkipReason(Case::tooLarge, bytes); }
    static SkipReason unsupportedType(QString identifier) { return SkipReason(Case::unsupportedType, std::move(identifier)); }
    static SkipReason notThisPresetsSource(QString identifier) { return SkipReason(Case::notThisPresetsSource, std::move(identifier)); }
    static SkipReason unreadableFormat(QString identifier) { return SkipReason(Case::unreadableFormat, std::move(identifier)); }
    static SkipReason clipTooLongForGIF(qint64 seconds) { return SkipReason(Case::clipTooLongForGIF, seconds); }
    static SkipReason gifShortened(qint64 seconds) { return SkipReason(Case::gifShortened, seconds); }
    static SkipReason tracksDropped(QString phrase) { return SkipReason(Case::tracksDropped, std::move(phrase)); }
    static SkipReason singleFrameOnly(qint64 frames) { return SkipReason(Case::singleFrameOnly, frames); }
    static SkipReason ioFailure(QString fileName) { return SkipReason(Case::ioFailure, std::move(fileName)); }
    static SkipReason tooManyPixels(qint64 pixels) { return SkipReason(Case::tooManyPixels, pixels); }
    static SkipReason pictureTooSmall(QString size) { return SkipReason(Case::pictureTooSmall, std::move(size)); }
    // One of the cases without a payload (alreadyConverted ... corruptSource, nameTooLong, systemFolder).
    static SkipReason simple(Case c);
    static SkipReason alreadyConverted() { return simple(Case::alreadyConverted); }
    static SkipReason alreadySmallEnough() { return simple(Case::alreadySmallEnough); }
    static SkipReason encryptedPDF() { return simple(Case::encryptedPDF); }
    static SkipReason signedPDF() { return simple(Case::signedPDF); }
    static SkipReason pdfAttachments() { return simple(Case::pdfAttachments); }
    static SkipReason remuxNotPossible() { return simple(Case::remuxNotPossible); }
    static SkipReason drmProtected() { return simple(Case::drmProtected); }
    static SkipReason noVideoTrack() { return simple(Case::noVideoTrack); }
    static SkipReason noAudioTrack() { return simple(Case::noAudioTrack); }
    static SkipReason timedOut() { return simple(Case::timedOut); }
    static SkipReason targetUnreachable() { return simple(Case::targetUnreachable); }
    static SkipReason originalNotReplaced() { return simple(Case::originalNotReplaced); }
    static SkipReason cancelled() { return simple(Case::cancelled); }
    static SkipReason diskFull() { return simple(Case::diskFull); }
    static SkipReason permissionDenied() { return simple(Case::permissionDenied); }
    static SkipReason fileBusy() { return simple(Case::fileBusy); }
    static SkipReason destinationUnavailable() { return simple(Case::destinationUnavailable); }
    static SkipReason corruptSource() { return simple(Case::corruptSource); }
    static SkipReason nameTooLong() { return simple(Case::nameTooLong); }
    static SkipReason systemFolder() { return simple(Case::systemFolder); }

    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // Whether a file that ended with this reason failed: it was meant to convert and could not,
    // as opposed to one left alone on purpose (already done, not this preset's, of a kind
    // nothing converts or a picture too small for the chosen encoder, a PDF whose signature or
    // attached files converting would lose, stopped by the user). Counts read it from stored reasons, so past runs are told the same way.
    bool isFailure() const;
    // The integer payload (bytes, seconds, frames, pixels), 0 for other cases.
    qint64 number() const;
    // The text payload (identifier, phrase, file name, size), empty for other cases.
    QString text() const;

    // The stored form: the case name, and for a payload case a colon and the payload.
    QString stableString() const;
    // The reason a stored form names, or none.
    static std::optional<SkipReason> fromStableString(QStringView text);
    // The message in the current user-interface language.
    QString localizedText() const;
    // The short label of a type identifier, extension or codec name: "JPEG", "HEIC", "HEVC".
    static QString typeLabel(const QString &identifier);
    // The reason for a failure the system reported about `path`; never fails.
    static SkipReason classify(const SystemError &error, const QString &path);

    bool operator==(const SkipReason &other) const = default;

private:
    SkipReason(Case c, qint64 number) : m_case(c), m_payload(number) {}
    SkipReason(Case c, QString text) : m_case(c), m_payload(std::move(text)) {}
    explicit SkipReason(Case c) : m_case(c) {}

    Case m_case;
    std::variant<std::monostate, qint64, QString> m_payload;
};

} // namespace Tamble
