#include "support/test_database.h"

#include <QDir>
#include <QtTest>

#include "core/auth/login_account.h"
#include "core/db/status.h"
#include "support/postgres_server.h"

namespace freight::test {

Session sessionOf(const QString& login, Role role, const QString& displayName, qint64 userId,
                  const QString& station) {
    return Session(
        Actor{userId, login, displayName.isEmpty() ? login : displayName, role, station});
}

// With FREIGHT_TEST_DRIVER=QPSQL every test database is a fresh database on one throwaway
// PostgreSQL server, so that the whole suite also runs against the server engine.
PostgresServer* sharedServer() {
    static std::unique_ptr<PostgresServer> s;
    if (!s) {
        s = std::make_unique<PostgresServer>();
        if (!s->ok())
            qFatal("test database: no PostgreSQL server: %s", qPrintable(s->reason()));
    }
    return s.get();
}

bool onServer() {
    return qEnvironmentVariable("FREIGHT_TEST_DRIVER") == QLatin1String("QPSQL");
}

TestDatabase::TestDatabase(bool withCurrentStation) {
    m_settings = std::make_unique<AppSettings>(m_dir.path());
    m_db = std::make_unique<Database>(onServer() ? sharedServer()->freshDatabase()
                                                 : m_settings->database());
    if (!m_db->open())
        qFatal("test database: %s", qPrintable(m_db->lastError()));
    if (withCurrentStation &&
        !m_db->exec(QStringLiteral(
                        "INSERT INTO stage (Stage_id, stage_name, Area_id, Addr, Tel, Man, is_now) "
                        "VALUES (1, ?, ?, ?, ?, ?, ?)"),
                    {QStringLiteral("北京朝阳服务站"), QStringLiteral("北京"),
                     QStringLiteral("北京市朝阳区东三环北路8号"), QStringLiteral("010-65001234"),
                     QStringLiteral("王建国"), status::Yes}))
        qFatal("test database: %s", qPrintable(m_db->lastError()));
    // A server takes only accounts kept in the database: the built-in one, as a new server
    // database has it, but already past its first login.
    if (onServer() &&
        !m_db->exec(
            QStringLiteral(
                "INSERT INTO app_user (login_name, display_name, station, role, pass_hash, active, "
                "must_change) VALUES (?, ?, '', ?, ?, 1, 0)"),
            {LoginAccount::defaultUser(), LoginAccount::defaultUser(), roleName(Role::Admin),
             LoginAccount::defaultHash()}))
        qFatal("test database: %s", qPrintable(m_db->lastError()));
}

QString TestDatabase::dbPath() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("Data/Data.db"));
}

int TestDatabase::count(const QString& table, const QString& where, const QVariantList& binds) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    const QVariant v = m_db->scalar(sql, binds);
    return v.isValid() ? v.toInt() : -1;
}

} // namespace freight::test
