#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlResult>
#include <QString>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace freight {

// The program's own PostgreSQL driver, on libpq. Every statement is one round trip: with
// values as one unnamed statement (PQexecParams) whose values travel as parameters, without
// values as a simple query (PQexec). Nothing is prepared by name and no session state is
// relied on, so a transaction-pooling connection pooler in front of the server works.
//
// Values go as text of an unknown type (bytes as bytea), so the server gives each the type
// its place in the statement asks for, as it did for the statements Qt's driver prepared.
// Results read under QSql::LowPrecisionDouble as the program sets it: numeric as double,
// int8 as qlonglong, date, timestamp and time as Qt's own, bytea as QByteArray.
class PgDriver : public QSqlDriver {
    Q_OBJECT
public:
    explicit PgDriver(QObject* parent = nullptr);
    ~PgDriver() override;

    bool hasFeature(DriverFeature f) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& connOpts) override;
    void close() override;
    QSqlResult* createResult() const override;
    QVariant handle() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QSqlRecord record(const QString& tableName) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

    PGconn* connection() const { return m_conn; }
    // The value libpq used for a connection option ("keepalives", "tcp_user_timeout" …) on the
    // open connection; empty when closed or unset.
    QString connectionOption(const char* keyword) const;
    // An error of a statement: the server's message, its SQLSTATE, and a connection error
    // when the link is gone.
    QSqlError makeError(const QString& driverText, const PGresult* r) const;

private:
    bool control(const char* sql, const QString& what);
    PGconn* m_conn = nullptr;
};

// "?" placeholders as "$1", "$2" …, outside quoted texts, quoted names and comments.
QString numberedPlaceholders(const QString& sql, int* count = nullptr);

// A connection to a PostgreSQL server through PgDriver, registered under this name.
QSqlDatabase addServerDatabase(const QString& connectionName);

} // namespace freight
