/*
 * Sorts a type into one of the four input kinds and supplies the titles shown for each kind. The
 * title functions pick a kind's entry from one table of message ids and pass the id to
 * localized(). A new kind needs a table entry, a case in the switch and a place in the order of
 * the conformance tests.
 */
#include "recipes/input_kinds.h"

#include "platform/localization.h"

namespace Tamble {
namespace {

// Holds message ids, not display text. QT_TRID_NOOP only marks an id for translation, so the
// static tables stay independent of the language and the lookup happens on each call.
struct Titles
{
    const char *group;
    const char *summary;
    const char *defaultPreset;
};

const Titles &titles(InputKind kind)
{
    static const Titles image{QT_TRID_NOOP("main.group.images"), QT_TRID_NOOP("summary.source.images"),
                              QT_TRID_NOOP("settings.presets.default_image")};
    static const Titles pdf{QT_TRID_NOOP("main.group.pdfs"), QT_TRID_NOOP("summary.source.pdfs"),
                            QT_TRID_NOOP("settings.presets.default_pdf")};
    static const Titles video{QT_TRID_NOOP("main.group.videos"), QT_TRID_NOOP("summary.source.videos"),
                              QT_TRID_NOOP("settings.presets.default_video")};
    static const Titles audio{QT_TRID_NOOP("main.group.audio"), QT_TRID_NOOP("summary.source.audio"),
                              QT_TRID_NOOP("settings.presets.default_audio")};
    switch (kind) {
    case InputKind::image: return image;
    case InputKind::pdf: return pdf;
    case InputKind::video: return video;
    case InputKind::audio: return audio;
    }
    return image;
}

} // namespace

// The first match decides: a type conforming to both video and audio is a video.
std::optional<InputKind> classifyInputKind(const UTType &type)
{
    if (type.conforms(UTType::pdf()))
        return InputKind::pdf;
    if (type.conforms(UTType::movie()) || type.conforms(UTType::video()))
        return InputKind::video;
    if (type.conforms(UTType::audio()))
        return InputKind::audio;
    if (type.conforms(UTType::image()))
        return InputKind::image;
    return std::nullopt;
}

QString groupTitle(InputKind kind)
{
    return localized(titles(kind).group);
}

QString summaryTitle(InputKind kind)
{
    return localized(titles(kind).summary);
}

QString defaultPresetTitle(InputKind kind)
{
    return localized(titles(kind).defaultPreset);
}

} // namespace Tamble
