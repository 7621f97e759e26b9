#include "kit/kit_tasks.h"

namespace LarkmoorKit {

QThreadPool &taskPool()
{
    // Kept for the life of the process: a task may still wait on the network when the program ends.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setObjectName(QStringLiteral("larkmoorkit.tasks"));
        return p;
    }();
    return *pool;
}

} // namespace LarkmoorKit
