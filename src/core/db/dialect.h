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
enum class DbErrorKind { Other, ConnectionLost, Duplicate, Busy, Timeout, DiskFull, Malformed, TooLarge, ReadOnly };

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

    virtual QString columnType(ValueKind kind) const = 0;
    // Starts a transaction that is going to write.
    virtual QString beginSql() const { return QStringLiteral("BEGIN"); }
    virtual QString listTablesSql() const = 0;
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
};

class SqliteDialect : public Dialect {
public:
    QString driver() const override { return QStringLiteral("QSQLITE"); }
    QString engineName() const override { return QStringLiteral("SQLite"); }
    void configure(QSqlDatabase& db, const DatabaseSettings& s) const override;
    QStringList sessionSetup() const override;
    QString columnType(ValueKind kind) const override;
    // A deferred BEGIN fails with "database is locked" when a read later turns into a write.
    QString beginSql() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString listTablesSql() const override;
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
    QStringList sessionSetup() const override;
    QString columnType(ValueKind kind) const override;
    QString listTablesSql() const override;
    QString versionSql() const override { return QStringLiteral("SHOW server_version"); }
    QVariant dateValue(const QDateTime& dt) const override;
    DbErrorKind errorKind(const QSqlError& e) const override;
};

} // namespace freight
