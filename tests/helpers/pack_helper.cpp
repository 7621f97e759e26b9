#include "engine/output_packager.h"

#include <QCoreApplication>
#include <QStringList>

// Packs outputs in a process of its own, so that a test can kill it in the middle of a pack.
// Usage: tamble_pack_helper NAME OUTPUT...
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    const QString name = arguments.takeFirst();
    return Tamble::OutputPackager::pack(arguments, name) ? 0 : 1;
}
