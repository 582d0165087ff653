#pragma once

#include <QTemporaryDir>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/database.h"

namespace freight::test {

// Whether the test databases are on a PostgreSQL server (FREIGHT_TEST_DRIVER=QPSQL).
bool onServer();

class PostgresServer;
// The one throwaway PostgreSQL server of this test program, started on first use (the test
// stops when none can be started).
PostgresServer* sharedServer();

// A fresh embedded database in a temporary program folder: schema, the four counter rows
// and, unless asked otherwise, one current station.
class TestDatabase {
public:
    explicit TestDatabase(bool withCurrentStation = true);

    Database& db() { return *m_db; }
    AppSettings& settings() { return *m_settings; }
    QString programDir() const { return m_dir.path(); }
    QString dbPath() const;

    // Number of rows of a table, or -1 on error.
    int count(const QString& table, const QString& where = {}, const QVariantList& binds = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Database> m_db;
};

} // namespace freight::test
