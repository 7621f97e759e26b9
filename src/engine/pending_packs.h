#pragma once

#include "engine/output_packager.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// The zip archives a run still owes. A run notes the jobs whose outputs it is to pack before any of
// them is placed, and settles the note once it packed them; a run killed in between leaves the note,
// and the next start packs the outputs the history recorded for those jobs, as the run would have.
// One small file per batch under the data folder's "Tamble/Packs", marked with its writer.
namespace Tamble::PendingPacks {

// One job whose outputs go into an archive.
struct Member
{
    QUuid jobID;
    QUuid targetID;     // outputs of one target share an archive ...
    QString folderRoot; // ... per dropped folder, or (empty) per output folder for loose files
    QString presetName; // names an archive of several outputs
    bool operator==(const Member &) const = default;
};

// Adds the members to what the batch noted before. False when the note cannot be written.
bool note(const QUuid &batchID, const QList<Member> &members);
// The batch's archives are made, or need not be: forgets its note.
void settle(const QUuid &batchID);

// The note of a batch whose run is gone.
struct Orphan
{
    QUuid batchID;
    QList<Member> members;
};
// The notes of runs whose process is gone (another boot's included).
QList<Orphan> orphans();

// Packs an orphaned batch's recorded outputs (`outputs`: job to output paths, from the history) as
// its run would have: one archive per target and dropped folder or output folder, then forgets the
// note. Outputs that are gone are passed over. Returns the archives made.
QList<OutputPackager::RecoveredPack> finish(const Orphan &orphan, const QHash<QUuid, QStringList> &outputs);

// The notes' folder; for tests.
QString folder();

} // namespace Tamble::PendingPacks
