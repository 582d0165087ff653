#include "core/db/dialect.h"

#include <QSqlError>

#include <QSqlDatabase>

#include "core/db/app_settings.h"

namespace freight {

namespace {
bool says(const QSqlError& e, const char* words) { return e.text().contains(QLatin1String(words), Qt::CaseInsensitive); }
} // namespace

QString Dialect::kindText(DbErrorKind kind) {
    switch (kind) {
    case DbErrorKind::ConnectionLost: return QStringLiteral("与数据库的连接已断开，这次操作没有写入任何数据，请再试一次");
    case DbErrorKind::Duplicate: return QStringLiteral("数据重复，已有相同编号的记录");
    case DbErrorKind::Busy: return QStringLiteral("数据正被其他用户保存，请稍后再试");
    case DbErrorKind::Timeout: return QStringLiteral("数据库操作超时");
    case DbErrorKind::DiskFull: return QStringLiteral("磁盘已满，数据没有保存；腾出空间后可以再保存");
    case DbErrorKind::Malformed: return QStringLiteral("数据库文件已损坏，请从备份恢复");
    case DbErrorKind::TooLarge: return QStringLiteral("数值超出范围");
    case DbErrorKind::ReadOnly: return QStringLiteral("数据库只能读，不能写入");
    case DbErrorKind::Other: break;
    }
    return QStringLiteral("数据库出错");
}

QString Dialect::describe(const QSqlError& e) const {
    QString raw = e.text().trimmed();
    if (raw.isEmpty())
        raw = QStringLiteral("unknown error");
    return QStringLiteral("%1（%2）").arg(kindText(errorKind(e)), raw);
}

DbErrorKind SqliteDialect::errorKind(const QSqlError& e) const {
    // the engine's result code (primary or extended), then its words
    const int code = e.nativeErrorCode().toInt() & 0xff;
    switch (code) {
    case 19: // SQLITE_CONSTRAINT: only a broken unique key is a duplicate
        if (says(e, "UNIQUE constraint failed"))
            return DbErrorKind::Duplicate;
        break;
    case 5:
    case 6: return DbErrorKind::Busy;
    case 13: return DbErrorKind::DiskFull;
    case 11:
    case 26: return DbErrorKind::Malformed;
    case 8: return DbErrorKind::ReadOnly;
    case 18: return DbErrorKind::TooLarge;
    default: break;
    }
    if (says(e, "UNIQUE constraint failed"))
        return DbErrorKind::Duplicate;
    if (says(e, "database is locked") || says(e, "database is busy") || says(e, "database table is locked"))
        return DbErrorKind::Busy;
    if (says(e, "database or disk is full") || says(e, "No space left"))
        return DbErrorKind::DiskFull;
    if (says(e, "malformed") || says(e, "not a database"))
        return DbErrorKind::Malformed;
    if (says(e, "readonly database") || says(e, "read-only"))
        return DbErrorKind::ReadOnly;
    if (says(e, "too big") || says(e, "out of range"))
        return DbErrorKind::TooLarge;
    return DbErrorKind::Other;
}

DbErrorKind PostgresDialect::errorKind(const QSqlError& e) const {
    const QString code = e.nativeErrorCode();
    if (e.type() == QSqlError::ConnectionError || code.startsWith(QLatin1String("08")) ||
        code == QLatin1String("57P01") || code == QLatin1String("57P02") || code == QLatin1String("57P03") ||
        says(e, "server closed the connection") || says(e, "no connection to the server") ||
        says(e, "terminating connection") || says(e, "connection to server"))
        return DbErrorKind::ConnectionLost;
    if (code == QLatin1String("23505"))
        return DbErrorKind::Duplicate;
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001"))
        return DbErrorKind::Busy;
    if (code == QLatin1String("57014"))
        return DbErrorKind::Timeout;
    if (code == QLatin1String("53100") || code == QLatin1String("53000") || says(e, "No space left"))
        return DbErrorKind::DiskFull;
    if (code == QLatin1String("XX001") || code == QLatin1String("XX002"))
        return DbErrorKind::Malformed;
    if (code == QLatin1String("22003") || code == QLatin1String("22001") || says(e, "numeric field overflow") ||
        says(e, "out of range"))
        return DbErrorKind::TooLarge;
    if (code == QLatin1String("25006"))
        return DbErrorKind::ReadOnly;
    return DbErrorKind::Other;
}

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
    // libpq's own words; a value is quoted as libpq reads it
    auto quoted = [](QString v) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QStringLiteral("'%1'").arg(v);
    };
    QStringList options{QStringLiteral("connect_timeout=10")};
    if (!s.sslMode.isEmpty())
        options << QStringLiteral("sslmode=") + quoted(s.sslMode);
    if (!s.passwordFile.isEmpty())
        options << QStringLiteral("passfile=") + quoted(s.passwordFile);
    db.setConnectOptions(options.join(QLatin1Char(';')));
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
