#pragma once

#include "platform/uniform_type.h"

#include <QSet>
#include <QString>

namespace Tamble {

// Identifiers of the audio-visual file types the type registry knows (every concrete type under
// public.audiovisual-content), made once per process.
const QSet<QString> &audiovisualTypeIdentifiers();

// Whether an audio or video file of this type is accepted as a source: the type is, or conforms
// to, one of the eighteen movie and audio types the media side takes, and it is one of the
// audio-visual types (or conforms to one of them).
bool isPlayableMedia(const UTType &type);
// The same test against a given list of audio-visual identifiers.
bool isPlayableMedia(const UTType &type, const QSet<QString> &audiovisualIdentifiers);

} // namespace Tamble
