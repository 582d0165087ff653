/*
 * Turns database errors into kinds and Chinese sentences for the user, and holds the per-engine
 * details for SQLite and PostgreSQL: connection options, session and database settings, column
 * types, the table-list query and how dates are bound. forDriver picks the dialect from the Qt
 * driver name. describe prefers a Chinese sentence the server wrote itself, otherwise pairs the
 * kind's text with the raw error. describeConnectFailure adds setup advice for PostgreSQL
 * encryption and certificate failures, looking at the server certificate when libpq gives no
 * reason. errorKind classifies by engine code first and by message words second.
 */
#include "core/db/dialect.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include "core/db/app_settings.h"
#include "core/db/server_certificate.h"

namespace freight {

namespace {
// Case-insensitive substring test on QSqlError::text(), which combines the driver's and the
// database's messages.
bool says(const QSqlError& e, const char* words) {
    return e.text().contains(QLatin1String(words), Qt::CaseInsensitive);
}
} // namespace

// One fixed sentence per kind; Other leaves the switch and gets the generic database-error text.
QString Dialect::kindText(DbErrorKind kind) {
    switch (kind) {
    case DbErrorKind::ConnectionLost:
        return QStringLiteral("与数据库的连接已断开，这次操作没有写入任何数据，请再试一次");
    case DbErrorKind::Duplicate:
        return QStringLiteral("数据重复，已有相同编号的记录");
    case DbErrorKind::Busy:
        return QStringLiteral("数据正被其他用户保存，请稍后再试");
    case DbErrorKind::Timeout:
        return QStringLiteral("数据库操作超时");
    case DbErrorKind::DiskFull:
        return QStringLiteral("磁盘已满，数据没有保存；腾出空间后可以再保存");
    case DbErrorKind::Malformed:
        return QStringLiteral("数据库文件已损坏，请从备份恢复");
    case DbErrorKind::TooLarge:
        return QStringLiteral("数值超出范围");
    case DbErrorKind::ReadOnly:
        return QStringLiteral("数据库只能读，不能写入");
    case DbErrorKind::SslRequired:
        return QStringLiteral("数据库服务器不接受加密连接（SSL），而设置要求加密，所以没有连接");
    case DbErrorKind::CertificateUntrusted:
        return QStringLiteral("数据库服务器的证书不可信，所以没有连接");
    case DbErrorKind::CertificateHostMismatch:
        return QStringLiteral("数据库服务器的证书不是为所连的服务器名签发的，所以没有连接");
    case DbErrorKind::CertificateExpired:
        return QStringLiteral("数据库服务器的证书已过期，所以没有连接");
    case DbErrorKind::CaFileMissing:
        return QStringLiteral("找不到或读不了证书机构文件，无法核对数据库服务器的证书");
    case DbErrorKind::LoginRefused:
        return QStringLiteral("用户名或密码错误");
    case DbErrorKind::LoginDisabled:
        return QStringLiteral("该用户已停用，请与管理员联系");
    case DbErrorKind::Denied:
        return QStringLiteral("您没有这项操作的权限，数据没有保存");
    case DbErrorKind::Changed:
        return QStringLiteral("数据已被其他用户改动，这次操作没有写入任何数据");
    case DbErrorKind::NumberTaken:
        return QStringLiteral("编号刚被其他用户的保存取走，这次没有保存，请再保存一次");
    case DbErrorKind::Other:
        break;
    }
    return QStringLiteral("数据库出错");
}

namespace {
// The server's own sentence, where its functions and triggers wrote it for the user (in
// Chinese): the first line of its message without the severity.
QString ownWords(const QSqlError& e) {
    // Uses only the server's part of the error, not the driver's wrapper text.
    QString t = e.databaseText().trimmed();
    for (const char* severity : {"ERROR:", "FATAL:"})
        if (t.startsWith(QLatin1String(severity)))
            t = t.mid(int(qstrlen(severity))).trimmed();
    // Keeps the first line, so "ERROR:  <sentence>\nCONTEXT: ..." yields just the sentence.
    t = t.section(QLatin1Char('\n'), 0, 0).trimmed();
    // A line with at least one character in the CJK unified ideograph block is taken as written
    // for the user; English server messages return empty, so describe falls back to classifying.
    for (const QChar c : t)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return t;
    return {};
}

// What a refusal of the server's rights was about, in the user's words.
QString deniedText(const QSqlError& e) {
    const QString raw = e.text();
    // Captures the table name after either phrase, with or without the opening double quote.
    static const QRegularExpression table(
        QStringLiteral("(?:permission denied for table|policy for table) \"?([^\"\\s]+)"));
    static const QRegularExpression function(
        QStringLiteral("permission denied for function ([^\\s]+)"));
    // Row-level security refusals are told as editing another station's documents; the table name
    // is empty when neither table phrase appears.
    if (raw.contains(QLatin1String("row-level security")))
        return QStringLiteral("您没有修改其他站点单据的权限（数据表 %1），数据没有保存")
            .arg(table.match(raw).captured(1));
    if (const QRegularExpressionMatch m = table.match(raw); m.hasMatch())
        return QStringLiteral("您没有这样使用数据表 %1 的权限，数据没有保存").arg(m.captured(1));
    if (const QRegularExpressionMatch m = function.match(raw); m.hasMatch())
        return QStringLiteral("您没有执行 %1 的权限").arg(m.captured(1));
    // Ownership refusals arise from changing structure, so they get their own sentence.
    if (raw.contains(QLatin1String("must be owner of")))
        return QStringLiteral("您没有更改数据库结构的权限");
    return Dialect::kindText(DbErrorKind::Denied);
}
} // namespace

// Result is the server's own Chinese line when there is one, else "kind text（raw text）", with raw
// replaced by "unknown error" when empty.
QString Dialect::describe(const QSqlError& e) const {
    QString raw = e.text().trimmed();
    if (raw.isEmpty())
        raw = QStringLiteral("unknown error");
    // a refusal the server's own rules put in words is said in those words alone
    if (const QString own = ownWords(e); !own.isEmpty())
        return own;
    const DbErrorKind kind = errorKind(e);
    // Denied gets the more specific wording from deniedText; every other kind uses its fixed
    // sentence.
    return QStringLiteral("%1（%2）")
        .arg(kind == DbErrorKind::Denied ? deniedText(e) : kindText(kind), raw);
}

// The generic form ignores the settings and returns the raw text, reporting the kind through kind
// when the pointer is non-null.
QString Dialect::describeConnectFailure(const QSqlError& e, const DatabaseSettings&,
                                        DbErrorKind* kind) const {
    if (kind)
        *kind = errorKind(e);
    const QString raw = e.text().trimmed();
    return raw.isEmpty() ? QStringLiteral("unknown error") : raw;
}

// Classifies an SQLite error first by its result code, then by words in the message for codes the
// switch does not settle.
DbErrorKind SqliteDialect::errorKind(const QSqlError& e) const {
    // the engine's result code (primary or extended), then its words
    const int code = e.nativeErrorCode().toInt() & 0xff;
    switch (code) {
    case 19: // SQLITE_CONSTRAINT: only a broken unique key is a duplicate
        if (says(e, "UNIQUE constraint failed"))
            return DbErrorKind::Duplicate;
        break;
    case 5:
    case 6:
        return DbErrorKind::Busy;
    case 13:
        return DbErrorKind::DiskFull;
    case 11:
    case 26:
        return DbErrorKind::Malformed;
    case 8:
        return DbErrorKind::ReadOnly;
    case 18:
        return DbErrorKind::TooLarge;
    default:
        break;
    }
    // Word checks catch errors whose code was missing or not in the switch, and constraint
    // failures other than unique keys fall through to Other.
    if (says(e, "UNIQUE constraint failed"))
        return DbErrorKind::Duplicate;
    if (says(e, "database is locked") || says(e, "database is busy") ||
        says(e, "database table is locked"))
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

// Order matters: the certificate, SSL and login tests come before the ConnectionError test, which
// would otherwise claim all of them. Expired is tested before the general verify failure, so a
// message with both gets the narrower kind.
DbErrorKind PostgresDialect::errorKind(const QSqlError& e) const {
    const QString code = e.nativeErrorCode();
    // libpq's refusals for encryption are connection errors too, but no retry mends them
    if (says(e, "does not support SSL"))
        return DbErrorKind::SslRequired;
    if (says(e, "does not match host name"))
        return DbErrorKind::CertificateHostMismatch;
    if (says(e, "root certificate file"))
        return DbErrorKind::CaFileMissing;
    if (says(e, "certificate has expired"))
        return DbErrorKind::CertificateExpired;
    if (says(e, "certificate verify failed"))
        return DbErrorKind::CertificateUntrusted;
    // a login the server refused, and a write its rights refused (SQLSTATE 42501, which
    // row-level security uses too)
    if (says(e, "password authentication failed") || says(e, "no password supplied"))
        return DbErrorKind::LoginRefused;
    if (says(e, "is not permitted to log in"))
        return DbErrorKind::LoginDisabled;
    if (code == QLatin1String("42501") || says(e, "row-level security"))
        return DbErrorKind::Denied;
    // Any error of connection type, any SQLSTATE in the 08 class, the three listed 57P codes or
    // the listed phrases count as a lost connection.
    if (e.type() == QSqlError::ConnectionError || code.startsWith(QLatin1String("08")) ||
        code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
        code == QLatin1String("57P03") || says(e, "server closed the connection") ||
        says(e, "no connection to the server") || says(e, "terminating connection") ||
        says(e, "connection to server"))
        return DbErrorKind::ConnectionLost;
    // From here each kind is chosen by exact SQLSTATE, with message words only where a code may be
    // absent.
    if (code == QLatin1String("23505"))
        return DbErrorKind::Duplicate;
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") ||
        code == QLatin1String("40001"))
        return DbErrorKind::Busy;
    if (code == QLatin1String("57014"))
        return DbErrorKind::Timeout;
    if (code == QLatin1String("53100") || code == QLatin1String("53000") ||
        says(e, "No space left"))
        return DbErrorKind::DiskFull;
    if (code == QLatin1String("XX001") || code == QLatin1String("XX002"))
        return DbErrorKind::Malformed;
    if (code == QLatin1String("22003") || code == QLatin1String("22001") ||
        says(e, "numeric field overflow") || says(e, "out of range"))
        return DbErrorKind::TooLarge;
    if (code == QLatin1String("25006"))
        return DbErrorKind::ReadOnly;
    return DbErrorKind::Other;
}

// Builds a two-part message, advice then the raw text in brackets, for the encryption and
// certificate kinds; other kinds fall back to the generic form.
QString PostgresDialect::describeConnectFailure(const QSqlError& e, const DatabaseSettings& s,
                                                DbErrorKind* kindOut) const {
    DbErrorKind kind = errorKind(e);
    const QString raw = e.text().trimmed();
    // Shown path of the CA file: the configured one, or the home-directory root.crt that libpq
    // reads when none is set.
    const QString ca = QDir::toNativeSeparators(
        s.sslRootCert.isEmpty() ? QDir::homePath() + QStringLiteral("/.postgresql/root.crt")
                                : s.sslRootCert);
    // An empty setting is shown as prefer, libpq's default mode.
    const QString mode = s.sslMode.isEmpty() ? QStringLiteral("prefer") : s.sslMode;
    QString said;
    switch (kind) {
    case DbErrorKind::SslRequired:
        said =
            QStringLiteral(
                "服务器没有启用加密连接（SSL），而 system.ini 的 Database/SslMode 是 %1，要求加密。"
                "请服务器管理员在服务器上启用 SSL。")
                .arg(mode);
        break;
    case DbErrorKind::CertificateHostMismatch:
        said =
            QStringLiteral("服务器的证书不是为“%1”签发的，程序不连接它。system.ini 的 "
                           "Database/Host 要写证书上的"
                           "服务器名（请问服务器管理员）；名字没错时，连到的可能不是真正的服务器。")
                .arg(s.host);
        break;
    case DbErrorKind::CaFileMissing:
        said = QStringLiteral(
                   "找不到或读不了证书机构文件 %1，SslMode 为 %2 "
                   "时要用它核对服务器的证书。请把服务器管理员"
                   "给的 CA 文件放在这里，或在 system.ini 的 Database/SslRootCert 写它的位置。")
                   .arg(ca, mode);
        break;
    case DbErrorKind::CertificateUntrusted:
    case DbErrorKind::CertificateExpired: {
        // libpq says only that the certificate failed: look at it ourselves to say why
        const ServerCertificate cert = inspectServerCertificate(s.host, s.port, s.sslRootCert);
        // An untrusted verdict from libpq becomes Expired when the inspection finds the
        // certificate out of date.
        if (cert.verdict == ServerCertificate::Verdict::Expired)
            kind = DbErrorKind::CertificateExpired;
        if (kind == DbErrorKind::CertificateExpired)
            said = QStringLiteral(
                       "服务器的证书%1已过期，程序不连接它。请服务器管理员更换服务器的证书。")
                       .arg(cert.notAfter.isValid()
                                ? QStringLiteral("在 %1 ").arg(cert.notAfter.toLocalTime().toString(
                                      QStringLiteral("yyyy-MM-dd HH:mm")))
                                : QString());
        else if (cert.verdict == ServerCertificate::Verdict::NotYetValid)
            said =
                QStringLiteral(
                    "服务器的证书要到 %1 才生效，程序不连接它：请检查这台电脑的日期和时间。")
                    .arg(cert.notBefore.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        else
            said = QStringLiteral("服务器的证书不是由证书机构文件 %1 "
                                  "里的机构签发的，程序不连接它。可能 system.ini 的 "
                                  "Database/SslRootCert 指的不是这台服务器的 CA "
                                  "文件（请向服务器管理员要），也可能"
                                  "连到的不是真正的服务器。")
                       .arg(ca);
        break;
    }
    default:
        break;
    }
    // The caller receives the possibly upgraded kind, not the first classification.
    if (kindOut)
        *kindOut = kind;
    if (said.isEmpty())
        return Dialect::describeConnectFailure(e, s);
    return QStringLiteral("%1\n（%2）")
        .arg(said, raw.isEmpty() ? QStringLiteral("unknown error") : raw);
}

// Matches driver names without regard to case; any other driver gives nullptr, which the caller
// must check.
std::unique_ptr<Dialect> Dialect::forDriver(const QString& driver) {
    if (driver.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0)
        return std::make_unique<SqliteDialect>();
    if (driver.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0)
        return std::make_unique<PostgresDialect>();
    return nullptr;
}

// Reads a date from a column value: null gives an invalid QDateTime, native dates pass through,
// and text is parsed by trying formats in turn.
QDateTime Dialect::dateFrom(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString s = v.toString().trimmed();
    // Each format must match the whole string, so a value with milliseconds fails the first format
    // and matches the second.
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
        if (dt.isValid())
            return dt;
    }
    // Falls back to ISO text with a T separator and optional milliseconds, then to a bare ISO date
    // at midnight; text matching nothing returns an invalid QDateTime.
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

// Doubles embedded double quotes before wrapping, so a"b becomes "a""b".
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

// WAL lets readers go on while one connection writes, and synchronous NORMAL syncs less often than
// FULL.
QStringList SqliteDialect::sessionSetup() const {
    // trusted_schema off: triggers, views and indexes a file brings may call only harmless
    // functions (the connection refuses to open where this did not take)
    return {QStringLiteral("PRAGMA trusted_schema = OFF"),
            QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL")};
}

// Dates are stored as TEXT in the yyyy-MM-dd HH:mm:ss form of dateText, which sorts in time order
// as plain text.
QString SqliteDialect::columnType(ValueKind kind) const {
    switch (kind) {
    case ValueKind::Integer:
        return QStringLiteral("INTEGER");
    case ValueKind::Decimal:
        return QStringLiteral("NUMERIC");
    case ValueKind::Date:
        return QStringLiteral("TEXT");
    case ValueKind::Text:
    case ValueKind::YesNo:
    case ValueKind::Flag:
        break;
    }
    return QStringLiteral("TEXT");
}

// Leaves out SQLite's own internal tables, whose names start with sqlite_.
QString SqliteDialect::listTablesSql() const {
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                          "AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

QString SqliteDialect::dateText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An invalid date binds as a text-typed null, matching the TEXT column; a valid one binds as
// dateText.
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
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QStringLiteral("'%1'").arg(v);
    };
    // Every connection gets a ten-second connect timeout; the optional settings follow only when
    // set, all joined with semicolons.
    QStringList options{QStringLiteral("connect_timeout=10")};
    if (!s.sslMode.isEmpty())
        options << QStringLiteral("sslmode=") + quoted(s.sslMode);
    if (!s.passwordFile.isEmpty())
        options << QStringLiteral("passfile=") + quoted(s.passwordFile);
    if (!s.sslRootCert.isEmpty())
        options << QStringLiteral("sslrootcert=") + quoted(s.sslRootCert);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

QList<QPair<QString, QString>> PostgresDialect::databaseSettings() {
    // A save waits at most a few seconds for another clerk's row locks and then says so; a
    // runaway query is stopped instead of freezing the window. No transaction waits for the
    // user, so one idle inside a transaction is a station whose link died: the server ends it
    // soon and lets go of the rows it held, sooner than another clerk's save gives up waiting
    // for them. No compiling of statements: a book summing a year
    // of notes is costed high enough to be compiled, which took longer than the query (0.65 s
    // of a year's 代收货款台账 at a million notes, against 0.3 s without).
    return {{QStringLiteral("lock_timeout"), QStringLiteral("5s")},
            {QStringLiteral("statement_timeout"), QStringLiteral("120s")},
            {QStringLiteral("idle_in_transaction_session_timeout"), QStringLiteral("4s")},
            {QStringLiteral("jit"), QStringLiteral("off")}};
}

// One ALTER DATABASE per setting, with the database name quoted as an identifier, for example
// ALTER DATABASE "<name>" SET lock_timeout = '5s'.
QStringList PostgresDialect::databaseSettingsSql(const QString& database) {
    QStringList out;
    for (const auto& [name, value] : databaseSettings())
        out << QStringLiteral("ALTER DATABASE %1 SET %2 = '%3'")
                   .arg(quoteIdentifier(database), name, value);
    return out;
}

// Applies each setting for the session with set_config(..., false), so it lasts past the current
// transaction. The WHERE clause skips settings the database or user already carries, so ALTER
// DATABASE values stay in force.
QString PostgresDialect::openingSql() const {
    // A database that does not carry the settings itself (not set up by --init) gets them for
    // this session, in the same round trip as the table list: the server answers the last
    // statement.
    QStringList values;
    for (const auto& [name, value] : databaseSettings())
        values << QStringLiteral("('%1', '%2')").arg(name, value);
    return QStringLiteral(
               "SELECT set_config(s.name, v.value, false) FROM pg_settings s JOIN (VALUES %1) v "
               "(name, value) "
               "ON v.name = s.name WHERE s.source NOT IN ('database', 'user', 'database user'); ")
               .arg(values.join(QStringLiteral(", "))) +
           listTablesSql();
}

// Dates are TIMESTAMP(0), which keeps whole seconds only.
QString PostgresDialect::columnType(ValueKind kind) const {
    switch (kind) {
    case ValueKind::Integer:
        return QStringLiteral("BIGINT");
    case ValueKind::Decimal:
        return QStringLiteral("NUMERIC(18,4)");
    case ValueKind::Date:
        return QStringLiteral("TIMESTAMP(0)");
    case ValueKind::Text:
    case ValueKind::YesNo:
    case ValueKind::Flag:
        break;
    }
    return QStringLiteral("TEXT");
}

// Lists the current schema's entries from information_schema.tables, views included, sorted by
// name.
QString PostgresDialect::listTablesSql() const {
    return QStringLiteral("SELECT table_name FROM information_schema.tables "
                          "WHERE table_schema = current_schema() ORDER BY table_name");
}

// An invalid date binds as a null of date-time type; a valid one drops milliseconds to match
// TIMESTAMP(0).
QVariant PostgresDialect::dateValue(const QDateTime& dt) const {
    if (!dt.isValid())
        return QVariant(QMetaType(QMetaType::QDateTime));
    // whole seconds, like the embedded form
    return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
}

} // namespace freight
