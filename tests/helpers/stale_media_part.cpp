// A media part of another build: its table is one version ahead of the program's.
#include "pipelines/media_part.h"

extern "C" __attribute__((visibility("default"))) const Tamble::MediaPart::Entries *
tamble_media_part(const Tamble::MediaPart::Host *)
{
    static const Tamble::MediaPart::Entries entries = [] {
        Tamble::MediaPart::Entries table{};
        table.version = Tamble::MediaPart::kVersion + 1;
        return table;
    }();
    return &entries;
}
