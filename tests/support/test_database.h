#pragma once

#include <QTemporaryDir>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "ui/common/session.h"

namespace freight::test {

// Whether the test databases are on a PostgreSQL server (FREIGHT_TEST_DRIVER=QPSQL).
bool onServer();

class PostgresServer;
// The one throwaway PostgreSQL server of this test program, started on first use (the test
// stops when none can be started).
PostgresServer* sharedServer();

// The session of work done before any login (tools, the command line): the administrator.
inline Session adminSession() {
    return Session();
}
// The session of a person: their login, role and name (the login where none is given).
Session sessionOf(const QString& login, Role role, const QString& displayName = {},
                  qint64 userId = 0, const QString& station = {});

// A fresh embedded database in a temporary program folder: schema, the four counter rows
// and, unless asked otherwise, one current station.
class TestDatabase {
public:
    explicit TestDatabase(bool withCurrentStation = true);

    Database& db() { return *m_db; }
    // The one at work on it: the administrator until a test says who else. The test's core
    // calls and the windows it opens are given this one (the main window keeps its own).
    UiSession& session() { return m_session; }
    AppSettings& settings() { return *m_settings; }
    QString programDir() const { return m_dir.path(); }
    QString dbPath() const;

    // Number of rows of a table, or -1 on error.
    int count(const QString& table, const QString& where = {}, const QVariantList& binds = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Database> m_db;
    UiSession m_session;
};

} // namespace freight::test
