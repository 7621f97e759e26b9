#pragma once

#include "platform/user_defaults.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"
#include "store/preset_transfer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Tamble::Testing {

// An export document's bytes read and imported, as the presets window's import does with a file.
inline std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> importBytes(PresetStore &store,
                                                                                    const QByteArray &bytes)
{
    const auto document = PresetTransfer::read(bytes);
    if (!document)
        return std::unexpected(document.error());
    return store.importDocument(*document);
}

// A store file and a settings file in a fresh folder; `open` starts the program's store over them
// as a launch would, and `close` ends it, so a test can reopen the same file.
class StoreFixture : public ::testing::Test
{
protected:
    QString storePath() const { return m_dir.filePath(QStringLiteral("store/tamble.sqlite")); }
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("tamble.conf")); }

    // A launch: the store file, the settings and the preset store over them.
    PresetStore &open()
    {
        openFile();
        return openStore();
    }

    // Only the store file, to lay out what a later preset store finds there.
    ModelContext &openFile()
    {
        close();
        m_controller = std::make_unique<PersistenceController>(false, storePath());
        EXPECT_FALSE(m_controller->usingInMemoryFallback());
        return m_controller->container().mainContext();
    }

    PresetStore &openStore()
    {
        m_defaults = std::make_unique<UserDefaults>(settingsPath());
        m_store = std::make_unique<PresetStore>(&m_controller->container().mainContext(), *m_defaults);
        return *m_store;
    }

    void close()
    {
        m_store.reset();
        m_defaults.reset();
        m_controller.reset();
    }

    void TearDown() override { close(); }

    PresetStore &store() { return *m_store; }
    UserDefaults &defaults() { return *m_defaults; }
    ModelContext &context() { return m_controller->container().mainContext(); }

    // Runs statements on a second connection to the store file, as another program could.
    void runOnFile(const QStringList &statements)
    {
        const QString name = QStringLiteral("test.side-connection");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const QString &statement : statements)
                ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PersistenceController> m_controller;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PresetStore> m_store;
};

} // namespace Tamble::Testing
