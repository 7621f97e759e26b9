#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QByteArray>
#include <QString>

#include <functional>

namespace Tamble::Testing {

// The path of a committed fixture under tests/fixtures.
QString fixturePath(const QString &relative);
// Writes a file, making its folder first; a failure fails the test.
void writeFile(const QString &path, const QByteArray &bytes);
// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Runs the event loop until `done` holds or the time runs out; returns whether it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
// Runs queued events (posted notifications and the like) once.
void processEvents();

} // namespace Tamble::Testing
