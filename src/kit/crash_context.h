#pragma once

#include "kit/crash_payload.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Capture functions that fill a crash report, and the launch snapshot every report reads.
namespace LarkmoorKit::CrashContext {

struct LaunchSnapshot
{
    double launchUptime = 0; // seconds of system uptime when the snapshot was taken
    std::optional<QString> deviceModel;
    std::optional<QString> osBuild;
    std::optional<QString> mainExecutableUUID;
};

// Takes the snapshot; each run replaces it. Called by the crash reporter's installation.
void captureLaunch();
LaunchSnapshot launchSnapshot();

// `buildUuid`, `deviceModel`, `osBuild` from the snapshot, and `appUptimeMs`.
void fill(CrashPayload &payload);
// `binaryImages`, the memory figures, `thermalState`, `threadName` and `locale`. Linux has no
// dispatch queues, so `queueLabel` stays absent.
void fillExtended(CrashPayload &payload);

// The loaded images, in the loader's order, taken from the first 256.
QList<BinaryImage> binaryImages();
QList<BinaryImage> binaryImages(int limit);

// A kernel parameter by its dotted name ("kernel.osrelease" reads /proc/sys/kernel/osrelease).
std::optional<QString> sysctlString(const QString &name);
// The machine's model as the firmware names it.
std::optional<QString> deviceModel();
// (used, free) in megabytes of 1,048,576 bytes: the process's resident memory and the machine's
// free memory (0 when only that cannot be read).
std::optional<std::pair<double, double>> memoryMB();
// The GNU build ID of the ELF image whose header lies at `header`, read from its note segments at
// `loadBias`, in the form of a UUID ("8-4-4-4-12" upper-case hexadecimal digits: the ID's first 16
// bytes, a shorter ID padded with zero bytes); none for an image that is not 64-bit or has no build ID.
std::optional<QString> imageUUID(const void *header, quintptr loadBias);
// The architecture of an ELF machine number: 3 "i386", 40 "arm", 62 "x86_64", 183 "arm64".
std::optional<QString> archName(quint16 machine);
// "nominal", "fair", "serious", "critical" for 0 to 3, else "unknown".
QString thermalStateName(int state);
// Milliseconds between two uptime readings in seconds, never below 0.
qint64 uptimeMs(double now, double launch);
// Seconds since boot on the monotonic clock.
double systemUptime();

} // namespace LarkmoorKit::CrashContext
