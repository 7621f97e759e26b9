#pragma once
// Real folders of real files for the planner's tests: fixtures copied into a temporary folder,
// taken in by intake, and a snapshot of everything on disk to prove planning wrote nothing.

#include "engine/conversion_job.h"
#include "engine/size_estimator.h"
#include "recipes/convert_recipe.h"
#include "recipes/format_targets.h"
#include "recipes/source_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace Tamble::PlannerTesting {

// Copies a fixture (path under tests/fixtures) to `relative` inside `root`, making folders.
inline QString place(const QString &root, const QString &fixture, const QString &relative)
{
    const QString target = QDir(root).filePath(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    if (!QFile::copy(Testing::fixturePath(fixture), target))
        ADD_FAILURE() << "could not copy " << fixture.toStdString();
    return target;
}

// An empty file (or one holding `bytes`) at `path`, making folders.
inline void touch(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "could not write " << path.toStdString();
    file.write(bytes);
}

// The source intake makes of a file.
inline SourceFile source(const QString &path)
{
    const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
    if (const auto *accepted = std::get_if<IntakeResult::Accepted>(&result.value))
        return accepted->file;
    ADD_FAILURE() << "intake did not accept " << path.toStdString();
    return SourceFile{QUrl::fromLocalFile(path), UTType::data(), InputKind::image, 0, std::nullopt};
}

inline ConvertRecipe recipe(const char *outputType, ConvertRecipe::Destination destination = ConvertRecipe::Destination::sameFolder())
{
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.output = ConvertRecipe::Output::type(QString::fromLatin1(outputType));
    r.resize = ConvertRecipe::Resize::none();
    r.destination = std::move(destination);
    return r;
}

// A video or audio format target by its name in the catalogue ("MP4 (H.264)", "M4A", ...).
inline ConvertRecipe mediaTarget(InputKind kind, const char *name)
{
    for (const FormatTargetSpec &spec : FormatTargets::targets(kind)) {
        if (spec.name == QLatin1StringView(name))
            return spec.recipe;
    }
    ADD_FAILURE() << "no target " << name;
    return ConvertRecipe::defaultRecipe();
}

inline bool keepsAttributes(const QString &folder)
{
    const QString probe = QDir(folder).filePath(QStringLiteral(".xattr-probe"));
    touch(probe);
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.tamble.test", "x", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// Every entry under `root` with its kind, size, modification time and extended attributes.
inline QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString line = QStringLiteral("%1 %2 %3.%4").arg(st.st_mode).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
        char names[4096];
        const ssize_t length = ::llistxattr(QFile::encodeName(path).constData(), names, sizeof names);
        for (ssize_t i = 0; i < length;) {
            const char *name = names + i;
            char value[256];
            const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
            line += QStringLiteral(" %1=%2").arg(QString::fromUtf8(name), QString::fromUtf8(value, std::max<ssize_t>(size, 0)));
            i += ssize_t(qstrlen(name)) + 1;
        }
        out.insert(path, line);
    }
    return out;
}

// Whether planning test-encoded the file as `type` at `quality` and this pixel size: the file is
// replaced by bytes that are no picture, its times kept to the nanosecond as the sample cache's
// key holds them, so only a sample the process kept still answers.
inline bool wasSampled(const QString &file, const UTType &type, std::optional<double> quality, int width, int height)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat before {};
    EXPECT_EQ(::stat(name.constData(), &before), 0);
    Testing::writeFile(file, "no picture");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    return SizeEstimator::sampledBytes(file, type, quality, width, height).has_value();
}

// Which of the sources planning test-encoded for this job's output (see wasSampled).
inline QList<int> sampledSources(const QList<SourceFile> &sources, const ConversionJob &job)
{
    QList<int> sampled;
    for (int i = 0; i < sources.size(); ++i) {
        if (wasSampled(sources.at(i).url.toLocalFile(), job.outputType, job.quality, job.pixelWidth.value_or(0),
                       job.pixelHeight.value_or(0)))
            sampled.append(i);
    }
    return sampled;
}

} // namespace Tamble::PlannerTesting
