#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Which process a hidden staging file belongs to. Its name carries its writer's mark (this boot of
// the machine, the process id and the process's start time), and every folder a process stages in
// is noted in a small registry in the application's data folder. A run that was killed is then
// known as dead at the next sweep, and its staging files go at once instead of after the sweep's
// age; a live run's files stay however old they are.
namespace Tamble::StagingOwner {

// This process's mark: "<boot>-<pid>-<start ticks>".
QString token();
// A staging name for this process: ".tamble-" + UUID + "~" + mark + ".tmp", then "." + extension
// when one is given.
QString stagingName(const QString &extension = {});
// The mark a staging name carries, if any (names from before marks carry none).
std::optional<QString> tokenOf(const QString &name);

enum class Liveness { alive, dead, unknown };
// Whether the process a mark names still runs. A mark of another boot (a restart, or another
// machine writing to a shared folder) is unknown: only the age rule applies to it.
Liveness liveness(const QString &token);

// Whether the process a mark names has ended for sure: dead, or of another boot of this machine
// (for records kept on this machine only, where another boot means a restart).
bool isGone(const QString &token);

// Notes that this process stages files in `folder`; cheap after the first call per folder.
void noteFolder(const QString &folder);
// The registry's entries of dead processes of this boot: each mark with the folders it staged in.
struct DeadRun
{
    QString token;
    QStringList folders;
};
QList<DeadRun> deadRuns();
// Forgets a dead run once its folders were swept.
void forget(const QString &token);
// Forgets this process's own entry, for a process whose work has all stopped and left no staging
// file: what it stages afterwards is noted afresh.
void forgetOwn();

} // namespace Tamble::StagingOwner
