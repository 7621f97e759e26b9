#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace LarkmoorKit {

// The kit's background threads: the launch task, the crash upload and other work that waits on
// the network runs here, out of the way of the program's own pools.
QThreadPool &taskPool();

// Runs `work` on the kit's threads; the future ends when it has.
template <typename Work>
QFuture<void> startTask(Work work)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    taskPool().start([promise, work = std::move(work)]() mutable {
        work();
        promise->finish();
    });
    return future;
}

} // namespace LarkmoorKit
