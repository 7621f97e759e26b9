#pragma once

#include "platform/uniform_type.h"
#include "recipes/skip_reason.h"
#include "shared/input_kind.h"

#include <QDateTime>
#include <QUrl>

#include <optional>
#include <variant>

namespace Tamble {

struct IntakeResult;

// One accepted input file.
struct SourceFile
{
    QUrl url;
    UTType type;   // the content type the file system gives it
    InputKind kind; // what it is converted as: a video container with sound alone is audio
    qint64 byteSize = 0; // 0 when the file system gives no size
    std::optional<QDateTime> modifiedAt;

    bool operator==(const SourceFile &) const = default;

    // Size caps in bytes; a size equal to a cap passes.
    static constexpr qint64 kAnyFileCap = 68'719'476'736; // 64 GiB, also the cap of video
    static constexpr qint64 kImageAndPDFCap = 2'147'483'648; // 2 GiB
    static constexpr qint64 kAudioCap = 4'294'967'296;       // 4 GiB, also a sound-only video container

    // Looks at one path once and says what it is: a source to plan, a folder to scan, or a file
    // to show as skipped with its reason. Every problem becomes a rejection; nothing is cached.
    // A symbolic link is judged by its target under its own URL; a dangling one is unreadable. Safe on any thread.
    static IntakeResult inspect(const QUrl &url);
};

// The verdict of intake on one URL.
struct IntakeResult
{
    struct Accepted
    {
        SourceFile file;
        bool operator==(const Accepted &) const = default;
    };
    struct Directory
    {
        QUrl url;
        bool operator==(const Directory &) const = default;
    };
    struct Rejected
    {
        QUrl url;
        SkipReason reason;
        qint64 byteSize = 0; // the size to show; 0 when unknown
        bool operator==(const Rejected &) const = default;
    };
    std::variant<Accepted, Directory, Rejected> value;

    static IntakeResult accepted(SourceFile file) { return {Accepted{std::move(file)}}; }
    static IntakeResult directory(QUrl url) { return {Directory{std::move(url)}}; }
    static IntakeResult rejected(QUrl url, SkipReason reason, qint64 byteSize)
    {
        return {Rejected{std::move(url), std::move(reason), byteSize}};
    }

    bool operator==(const IntakeResult &) const = default;
};

} // namespace Tamble
