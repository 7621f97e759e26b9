// Records converted jobs of one batch into the history of a store file, one every 20 ms, for tests
// that kill it midway. Prints "landed <n>" each time the file holds n records of the batch.
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

using namespace Tamble;
using namespace Tamble::Testing;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORE BATCH COUNT\n", argv[0]);
        return 2;
    }
    PersistenceController store(false, QString::fromLocal8Bit(argv[1]));
    ModelContext &context = store.container().mainContext();
    ConversionHistory history(&context);
    const QUuid batch(QString::fromLatin1(argv[2]));
    const int count = std::atoi(argv[3]);

    QObject::connect(&context, &ModelContext::recordsWritten, [&] {
        QSqlQuery query(context.database());
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE batchID = ?"));
        query.addBindValue(batch.toString(QUuid::WithoutBraces).toUpper());
        if (query.exec() && query.next()) {
            std::printf("landed %lld\n", query.value(0).toLongLong());
            std::fflush(stdout);
        }
    });
    int n = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const QString source = QStringLiteral("/in/photo-%1.png").arg(n);
        history.recordFinished(converted(jobFor({sourceAt(source, 100)}), {QStringLiteral("/out/photo-%1.jpg").arg(n)}, 100, 40),
                               batch, QStringLiteral("Run"));
        if (++n == count)
            timer.stop();
    });
    timer.start(20);
    return app.exec();
}
