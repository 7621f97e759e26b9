#pragma once

#include "store/model_context.h"
#include "store/store_error.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

namespace Tamble {

// The store's one schema. Its version is kept in the file (SQLite's user_version); a file with any
// other version is not opened.
struct TambleSchemaV1
{
    static constexpr int major = 1;
    static constexpr int minor = 0;
    static constexpr int patch = 0;

    static QString versionIdentifier(); // "1.0.0"
    // The version as stored in the file: major * 1000000 + minor * 1000 + patch.
    static int storedVersion();
};

// One open store: a SQLite database in a file or in memory, and its main context.
class ModelContainer
{
public:
    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    // Opens the store in `filePath`, creating the file and its folder on first use, or in memory when
    // no path is given. Fails when the file cannot be opened or read, or holds an unknown schema.
    static std::expected<std::unique_ptr<ModelContainer>, StoreError> open(const std::optional<QString> &filePath);

    ModelContext &mainContext() { return *m_context; }
    // The options every connection to a store file is opened with.
    static const QString kConnectOptions;

private:
    ModelContainer(const QString &connectionName, const std::optional<QString> &filePath);

    QString m_connectionName;
    std::unique_ptr<ModelContext> m_context;
};

// The one store of the process. A file that cannot be opened gives way to a store in memory for the
// rest of the process; the file itself is left as it was.
class PersistenceController
{
public:
    // Made on first use, on the main thread, over the default file; kept until the process ends.
    static PersistenceController &shared();
    // "<application data folder>/tamble.sqlite".
    static QString defaultStoreLocation();

    // In memory when asked (the path is then not used); otherwise the file at `url`, or at the default
    // location without one. Never fails: when not even a store in memory can be made, the process stops.
    explicit PersistenceController(bool inMemory = false, const std::optional<QString> &url = std::nullopt);

    // One container for these settings, or none after logging why.
    static std::unique_ptr<ModelContainer> makeModelContainer(bool inMemory, const std::optional<QString> &url);

    ModelContainer &container() const { return *m_container; }
    bool usingInMemoryFallback() const { return m_usingInMemoryFallback; }

private:
    std::unique_ptr<ModelContainer> m_container;
    bool m_usingInMemoryFallback = false;
};

} // namespace Tamble
