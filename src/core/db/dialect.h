#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>

#include "core/db/schema.h"

class QSqlDatabase;
class QSqlError;

namespace freight {

struct DatabaseSettings;

// What kind of failure an engine reported, whatever its own words.
enum class DbErrorKind {
    Other,
    ConnectionLost,
    Duplicate,
    Busy,
    Timeout,
    DiskFull,
    Malformed,
    TooLarge,
    ReadOnly,
    // a server connection refused for its encryption
    SslRequired,
    CertificateUntrusted,
    CertificateHostMismatch,
    CertificateExpired,
    CaFileMissing,
    // a login refused by the server (a wrong name or password; an account deactivated there)
    LoginRefused,
    LoginDisabled,
    // a write the server refused: no right to it, or a row of another station
    Denied,
    // a write that had to touch a number of rows touched another (Database::execGuarded):
    // another clerk changed them since they were read
    Changed,
    // a counter moved on since its number was read: another clerk's save took the number
    NumberTaken,
};

// Everything that differs between the database engines lives here, so that the rest of
// the program writes one portable SQL.
class Dialect {
public:
    virtual ~Dialect() = default;

    static std::unique_ptr<Dialect> forDriver(const QString& driver);

    virtual QString driver() const = 0;
    virtual QString engineName() const = 0;

    // Applies host, file, password and connect options to a connection not yet open.
    virtual void configure(QSqlDatabase& db, const DatabaseSettings& s) const = 0;
    // Statements run right after the connection opens.
    virtual QStringList sessionSetup() const { return {}; }
    // The first statement on a new connection: the table list (which also proves that the
    // database is one), with what the session still needs set in the same round trip.
    virtual QString openingSql() const { return listTablesSql(); }

    virtual QString columnType(ValueKind kind) const = 0;
    // A key column the engine numbers itself when a row is inserted without it.
    virtual QString generatedKeyColumn() const = 0;
    // Starts a transaction that is going to write.
    virtual QString beginSql() const { return QStringLiteral("BEGIN"); }
    virtual QString listTablesSql() const = 0;
    // The names of the indexes of the program's tables.
    virtual QString listIndexesSql() const = 0;
    virtual QString versionSql() const = 0;

    // Dates go into statements through these, so that stored values and bound
    // comparison values always have the same form.
    virtual QVariant dateValue(const QDateTime& dt) const = 0;
    QVariant dayStart(const QDate& day) const { return dateValue(QDateTime(day, QTime(0, 0))); }
    // Reads back a stored date (text, date-time or null).
    static QDateTime dateFrom(const QVariant& v);
    // An identifier in double quotes, for names the program did not write itself.
    static QString quoteIdentifier(const QString& name);

    // The kind of an engine error, from the engine's codes (and its words where it has no code).
    virtual DbErrorKind errorKind(const QSqlError& e) const = 0;
    // The user's words for an error: what happened in Chinese, then the engine's own text.
    QString describe(const QSqlError& e) const;
    static QString kindText(DbErrorKind kind);
    // Why a connection did not open: for a failure the program knows, what is wrong and how
    // to put it right with these settings, then the engine's text; else the engine's text.
    // kind gets the failure's kind.
    virtual QString describeConnectFailure(const QSqlError& e, const DatabaseSettings& s,
                                           DbErrorKind* kind = nullptr) const;
};

class SqliteDialect : public Dialect {
public:
    QString driver() const override { return QStringLiteral("QSQLITE"); }
    QString engineName() const override { return QStringLiteral("SQLite"); }
    void configure(QSqlDatabase& db, const DatabaseSettings& s) const override;
    QStringList sessionSetup() const override;
    QString columnType(ValueKind kind) const override;
    QString generatedKeyColumn() const override { return QStringLiteral("INTEGER PRIMARY KEY"); }
    // A deferred BEGIN fails with "database is locked" when a read later turns into a write.
    QString beginSql() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString listTablesSql() const override;
    QString listIndexesSql() const override {
        return QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'");
    }
    QString versionSql() const override { return QStringLiteral("SELECT sqlite_version()"); }
    QVariant dateValue(const QDateTime& dt) const override;
    DbErrorKind errorKind(const QSqlError& e) const override;

    // The one stored form of a date: ISO with a space, no milliseconds.
    static QString dateText(const QDateTime& dt);
};

class PostgresDialect : public Dialect {
public:
    QString driver() const override { return QStringLiteral("QPSQL"); }
    QString engineName() const override { return QStringLiteral("PostgreSQL"); }
    void configure(QSqlDatabase& db, const DatabaseSettings& s) const override;
    // The server's settings for the program's sessions, as (name, value): set on the database
    // itself (ALTER DATABASE … SET) where it is set up, so that they hold for every connection,
    // also through a connection pooler, without a statement after connecting.
    static QList<QPair<QString, QString>> databaseSettings();
    // ALTER DATABASE statements giving a database these settings.
    static QStringList databaseSettingsSql(const QString& database);
    QString openingSql() const override;
    QString columnType(ValueKind kind) const override;
    QString generatedKeyColumn() const override {
        return QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    }
    QString listTablesSql() const override;
    QString listIndexesSql() const override {
        return QStringLiteral(
            "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()");
    }
    QString versionSql() const override { return QStringLiteral("SHOW server_version"); }
    QVariant dateValue(const QDateTime& dt) const override;
    DbErrorKind errorKind(const QSqlError& e) const override;
    QString describeConnectFailure(const QSqlError& e, const DatabaseSettings& s,
                                   DbErrorKind* kind = nullptr) const override;
};

} // namespace freight
