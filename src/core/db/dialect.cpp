#include "core/db/dialect.h"

#include <QSqlDatabase>

#include "core/db/app_settings.h"

namespace freight {

std::unique_ptr<Dialect> Dialect::forDriver(const QString& driver) {
    if (driver.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0)
        return std::make_unique<SqliteDialect>();
    if (driver.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0)
        return std::make_unique<PostgresDialect>();
    return nullptr;
}

QDateTime Dialect::dateFrom(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString s = v.toString().trimmed();
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
        if (dt.isValid())
            return dt;
    }
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

QString Dialect::quoteIdentifier(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// --- SQLite -------------------------------------------------------------------------------

void SqliteDialect::configure(QSqlDatabase& db, const DatabaseSettings& s) const {
    db.setDatabaseName(s.path);
    // Another program holding the file briefly must not fail our statements at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

QStringList SqliteDialect::sessionSetup() const {
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL")};
}

QString SqliteDialect::columnType(ValueKind kind) const {
    switch (kind) {
    case ValueKind::Integer: return QStringLiteral("INTEGER");
    case ValueKind::Decimal: return QStringLiteral("NUMERIC");
    case ValueKind::Date: return QStringLiteral("TEXT");
    case ValueKind::Text:
    case ValueKind::YesNo:
    case ValueKind::Flag: break;
    }
    return QStringLiteral("TEXT");
}

QString SqliteDialect::listTablesSql() const {
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                          "AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

QString SqliteDialect::dateText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant SqliteDialect::dateValue(const QDateTime& dt) const {
    if (!dt.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return dateText(dt);
}

// --- PostgreSQL ---------------------------------------------------------------------------

void PostgresDialect::configure(QSqlDatabase& db, const DatabaseSettings& s) const {
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.name);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
}

QStringList PostgresDialect::sessionSetup() const {
    // A save waits at most a few seconds for another clerk's row locks and then says so; a
    // runaway query is stopped instead of freezing the window.
    return {QStringLiteral("SET lock_timeout = '5s'"), QStringLiteral("SET statement_timeout = '120s'"),
            QStringLiteral("SET idle_in_transaction_session_timeout = '60s'")};
}

QString PostgresDialect::columnType(ValueKind kind) const {
    switch (kind) {
    case ValueKind::Integer: return QStringLiteral("BIGINT");
    case ValueKind::Decimal: return QStringLiteral("NUMERIC(18,4)");
    case ValueKind::Date: return QStringLiteral("TIMESTAMP(0)");
    case ValueKind::Text:
    case ValueKind::YesNo:
    case ValueKind::Flag: break;
    }
    return QStringLiteral("TEXT");
}

QString PostgresDialect::listTablesSql() const {
    return QStringLiteral("SELECT table_name FROM information_schema.tables "
                          "WHERE table_schema = current_schema() ORDER BY table_name");
}

QVariant PostgresDialect::dateValue(const QDateTime& dt) const {
    if (!dt.isValid())
        return QVariant(QMetaType(QMetaType::QDateTime));
    // whole seconds, like the embedded form
    return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
}

} // namespace freight
