#include "core/db/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <libpq-fe.h>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <sys/statvfs.h>
#endif

#include "core/db/pg_driver.h"
#include "core/db/schema.h"

namespace freight {

namespace {
const QString kLost = Dialect::kindText(DbErrorKind::ConnectionLost);
const QString kOffline = QStringLiteral("与数据库服务器的连接中断，程序正在自动重新连接；连上之前不"
                                        "能读写数据，这次操作没有写入任何数据。");

// The room left on the disk holding a folder; -1 when unknown. Asked after every commit, so
// it must be cheap.
qint64 freeBytes(const QString& folder) {
#ifdef Q_OS_UNIX
    struct statvfs st;
    if (::statvfs(QFile::encodeName(folder).constData(), &st) == 0)
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    return -1;
#else
    return QStorageInfo(folder).bytesAvailable();
#endif
}

// The engine's own handle of an embedded connection.
sqlite3* engineHandle(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}
} // namespace

Database::Database(DatabaseSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_dialect(Dialect::forDriver(m_settings.driver)),
      m_connectionName(QStringLiteral("freightdesk-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_logIdle = new QTimer(this);
    m_logIdle->setSingleShot(true);
    m_logIdle->setInterval(20000);
    connect(m_logIdle, &QTimer::timeout, this, &Database::logIdle);
    m_reconnect = new QTimer(this);
    m_reconnect->setInterval(3000);
    connect(m_reconnect, &QTimer::timeout, this, &Database::askServer);
    if (!m_dialect) {
        m_lastError = QStringLiteral("不支持的数据库驱动 %1").arg(m_settings.driver);
        m_dialect = std::make_unique<SqliteDialect>(); // keeps dialect() usable
        m_settings.driver = QString();
        return;
    }
    // a server goes through the program's own driver (one round trip a statement); system.ini
    // still names it QPSQL
    QSqlDatabase db = m_settings.isEmbedded()
                          ? QSqlDatabase::addDatabase(m_dialect->driver(), m_connectionName)
                          : addServerDatabase(m_connectionName);
    m_dialect->configure(db, m_settings);
    if (m_dialect->driver() == QLatin1String("QPSQL"))
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (auto* pg = dynamic_cast<PgDriver*>(db.driver()))
        pg->setSlowAnswerHandler([this] { emit waitingForServer(); });
}

Database::~Database() {
    qDeleteAll(m_statements);
    m_statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::location() const {
    if (m_settings.isEmbedded())
        return QDir::toNativeSeparators(m_settings.path);
    return QStringLiteral("%1@%2:%3/%4")
        .arg(m_settings.user, m_settings.host)
        .arg(m_settings.port)
        .arg(m_settings.name);
}

void Database::setError(const QString& text, QString* error) {
    m_lastError = text;
    if (error)
        *error = text;
}

bool Database::open() {
    if (m_settings.driver.isEmpty())
        return false; // unsupported driver, reason already in lastError
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        return true;
    if (!m_settings.isEmbedded() && m_settings.password == AppSettings::defaultDatabasePassword()) {
        // a password printed in the program protects nothing on a server others can reach
        setError(QStringLiteral("无法连接数据库服务器 %1：system.ini "
                                "里是程序内置的默认密码，服务器不接受它。请给数据库用户设一个"
                                "自己的密码，写在 [Database] Password，或者不写在 system.ini "
                                "里，而写在 libpq 的密码文件里"
                                "（~/.pgpass 或 [Database] PasswordFile 指定的文件，权限 0600）。")
                     .arg(location()),
                 nullptr);
        return false;
    }
    if (m_settings.isEmbedded() && !QSqlDatabase::isDriverAvailable(m_dialect->driver())) {
        setError(QStringLiteral("无法打开数据库 %1：缺少数据库驱动 %2")
                     .arg(location(), m_dialect->driver()),
                 nullptr);
        return false;
    }
    if (m_settings.isEmbedded()) {
        const QFileInfo fi(m_settings.path);
        if (!fi.exists() && !QDir().mkpath(fi.absolutePath())) {
            setError(QStringLiteral("无法打开数据库 %1：不能创建文件夹 %2")
                         .arg(location(), QDir::toNativeSeparators(fi.absolutePath())),
                     nullptr);
            return false;
        }
        if (fi.exists() && fi.isDir()) {
            setError(QStringLiteral("无法打开数据库 %1：这是一个文件夹").arg(location()), nullptr);
            return false;
        }
        if (!fi.exists()) {
            // a new file is for its owner (or the shared folder's group) only; the engine
            // gives its log files the same permissions. A file there is keeps those its owner
            // gave it: one shared on purpose stays shared.
            QFile file(m_settings.path);
            const QFileDevice::Permissions mode = privateFileMode(fi.absolutePath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode)) {
                setError(
                    QStringLiteral("无法新建数据库 %1：%2").arg(location(), file.errorString()),
                    nullptr);
                return false;
            }
            file.setPermissions(mode); // the umask would take the shared group's write right
        }
    }
    if (!db.open()) {
        QString hint;
        const QString raw = db.lastError().text();
        // the server's own words say what is wrong; where to put it right is ours to say
        if (raw.contains(QLatin1String("no password supplied")))
            hint = QStringLiteral(
                "\n服务器要求密码：请把它写进 system.ini 的 Database/PasswordFile 指定的口令文件"
                "（或本用户的 ~/.pgpass，格式 主机:端口:数据库:用户:密码，权限 0600）。");
        // a refused certificate or a server without SSL is said in words, with libpq's as detail
        const QString said =
            m_dialect->describeConnectFailure(db.lastError(), m_settings, &m_lastErrorKind);
        setError(QStringLiteral("无法打开数据库 %1：%2%3").arg(location(), said, hint), nullptr);
        return false;
    }
    m_inTransaction = false;
    m_connectionLost = false;
    m_everOpened = true;
    dropConnectionState();
    // The embedded file is its own boundary: whoever could write it may have put code of
    // their own into it. Defensive mode keeps every statement from writing the schema or the
    // raw pages (writable_schema, sqlite_dbpage, journal_mode=OFF), and with trusted_schema off
    // (the dialect's session setup) what the file defines may call only harmless functions.
    // Both before the file is asked anything; a connection without them is not used.
    sqlite3* file = m_settings.isEmbedded() ? engineHandle(db) : nullptr;
    int defensive = 0, trusted = 1;
    if (file)
        sqlite3_db_config(file, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
    for (const QString& sql : m_dialect->sessionSetup())
        db.exec(sql); // tuning only; a refusal is harmless
    if (file)
        sqlite3_db_config(file, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    if (m_settings.isEmbedded() && (defensive != 1 || trusted != 0)) {
        db.close();
        setError(QStringLiteral(
                     "无法打开数据库 %1：SQLite 没有以防护模式打开它（defensive、trusted_schema）")
                     .arg(location()),
                 nullptr);
        return false;
    }
    // Reading the table list also proves that the file really is a database.
    QString err;
    QSqlQuery q = select(m_dialect->openingSql(), {}, &err);
    if (!q.isActive()) {
        db.close();
        setError(QStringLiteral("无法打开数据库 %1：%2").arg(location(), err), nullptr);
        return false;
    }
    const bool empty = !q.next();
    q.finish();
    m_createdSchema = empty;
    if (empty && !schema::create(*this, &err)) {
        db.close();
        setError(QStringLiteral("无法在数据库 %1 中建立数据表：%2").arg(location(), err), nullptr);
        return false;
    }
    if (m_settings.isEmbedded()) {
        // a log emptied by anyone is cut back to the limit, not left at its largest; and a
        // log that the last run left behind (a full disk, a crash) goes into the file now
        db.exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(m_logLimit));
        if (logSize() > 0)
            checkpointLog();
    }
    m_lastError.clear();
    return true;
}

bool Database::connectAs(const QString& user, const QString& password) {
    if (m_settings.isEmbedded() || m_settings.driver.isEmpty())
        return false;
    close();
    m_settings.user = user;
    m_settings.password = password;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    m_dialect->configure(db, m_settings);
    return open();
}

void Database::setLoginPassword(const QString& password) {
    m_settings.password = password;
    QSqlDatabase::database(m_connectionName, false).setPassword(password);
}

bool Database::isOpen() const {
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

void Database::dropConnectionState() {
    qDeleteAll(m_statements);
    m_statements.clear();
    m_kept.clear();
}

void Database::close() {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (m_connectionLost)
        db.close(); // the kept statements died with the connection: nothing to free on the server
    dropConnectionState();
    m_connectionLost = false;
    if (!db.isOpen())
        return;
    if (m_inTransaction) {
        db.exec(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        emit transactionChanged(false);
    }
    db.close();
}

bool Database::ensureOpen() {
    if (m_offline) {
        m_lastErrorKind = DbErrorKind::ConnectionLost;
        setError(kOffline, nullptr);
        return false;
    }
    if (m_connectionLost && !m_inTransaction)
        close(); // between units of work a lost connection is opened anew
    if (isOpen())
        return true;
    const bool lost = m_everOpened;
    if (open())
        return true;
    // a connection that was there and cannot be made again: an outage, not a setting
    if (lost && !m_settings.isEmbedded() && m_lastErrorKind == DbErrorKind::ConnectionLost)
        beginOutage();
    return false;
}

void Database::setReconnectInterval(int ms) {
    m_reconnect->setInterval(ms);
}

void Database::beginOutage() {
    if (m_offline)
        return;
    m_offline = true;
    const QString detail = m_lastError;
    m_reconnect->start();
    emit outageBegan(detail);
}

void Database::askServer() {
    if (!m_offline || m_asking)
        return;
    // libpq's ping waits on the network: in a thread of its own, so that nothing freezes
    m_asking = true;
    QList<QByteArray> keys{"host", "port", "dbname", "connect_timeout"};
    QList<QByteArray> values{m_settings.host.toUtf8(), QByteArray::number(m_settings.port),
                             m_settings.name.toUtf8(), "3"};
    QPointer<Database> self(this);
    QThread* asking = QThread::create([self, keys, values] {
        QList<const char*> k, v;
        for (int i = 0; i < keys.size(); ++i) {
            k << keys[i].constData();
            v << values[i].constData();
        }
        k << nullptr;
        v << nullptr;
        const bool reachable = PQpingParams(k.constData(), v.constData(), 0) == PQPING_OK;
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, reachable] {
                    if (self)
                        self->serverAnswered(reachable);
                },
                Qt::QueuedConnection);
    });
    connect(asking, &QThread::finished, asking, &QObject::deleteLater);
    asking->start();
}

void Database::serverAnswered(bool reachable) {
    m_asking = false;
    if (!reachable || !m_offline || m_inTransaction)
        return;
    m_offline = false;
    close();
    if (!open()) {
        m_offline = true; // not yet: asked again at the next turn
        return;
    }
    m_reconnect->stop();
    emit connectionBack();
}

void Database::refuseStatements(const QString& reason) {
    if (m_refusing++ == 0)
        m_refusal =
            reason.isEmpty() ? QStringLiteral("数据库操作未能开始，没有写入任何数据。") : reason;
}

void Database::allowStatements() {
    if (m_refusing > 0 && --m_refusing == 0)
        m_refusal.clear();
}

namespace {
// A text with a NUL character is cut short by one engine and refused by the other in its
// own words: it is refused before either sees it.
bool hasNul(const QVariantList& binds) {
    for (const QVariant& v : binds)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            return true;
    return false;
}
const QString kNulText = QStringLiteral("输入的文字中含有不能保存的空字符（NUL），请删除后再保存");
} // namespace

bool Database::storable(const QVariantList& binds, QString* error) {
    if (!hasNul(binds))
        return true;
    m_lastErrorKind = DbErrorKind::Other;
    setError(kNulText, error);
    return false;
}

bool Database::ready(QString* error, bool ending) {
    if (m_refusing > 0 && !ending) {
        setError(m_refusal, error);
        return false;
    }
    if (m_inTransaction && m_unitFailed && !ending) {
        m_lastErrorKind = m_unitFailureKind;
        setError(m_unitFailure, error);
        return false;
    }
    if (m_inTransaction && m_connectionLost) {
        setError(kLost, error);
        return false;
    }
    if (!ensureOpen()) {
        if (error)
            *error = m_lastError;
        return false;
    }
    return true;
}

void Database::failed(const QSqlError& e, QString* error) {
    // only a server connection can be lost: the embedded driver also files a failed step of a
    // statement (a broken constraint) as a connection error
    DbErrorKind kind = m_dialect->errorKind(e);
    // a guard's count (see execGuarded)
    if (m_guarded && m_inTransaction && e.nativeErrorCode() == QLatin1String("22012"))
        kind = DbErrorKind::Changed;
    if (m_guarded && m_inTransaction && e.nativeErrorCode() == QLatin1String("2201F"))
        kind = DbErrorKind::NumberTaken;
    m_lastErrorKind = kind;
    if (kind == DbErrorKind::ConnectionLost)
        m_connectionLost = true;
    if (kind == DbErrorKind::DiskFull && m_settings.isEmbedded())
        m_releasePending = true; // once the unit of work has ended
    const QString said = kind == DbErrorKind::Changed || kind == DbErrorKind::NumberTaken
                             ? Dialect::kindText(kind)
                             : m_dialect->describe(e);
    if (m_inTransaction && m_nested == 0 && !m_settings.isEmbedded() && !m_unitFailed) {
        m_unitFailed = true;
        m_unitFailure = said;
        m_unitFailureKind = kind;
    }
    // Lost between units of work: connected again at once, so that the next try works; a
    // server that does not answer now is an outage, said once, with no window waiting on it.
    if (kind == DbErrorKind::ConnectionLost && !m_inTransaction && !m_settings.isEmbedded() &&
        m_everOpened && !m_offline && !m_reconnecting) {
        m_reconnecting = true;
        close();
        if (!open() && m_lastErrorKind == DbErrorKind::ConnectionLost)
            beginOutage();
        m_reconnecting = false;
        m_lastErrorKind = kind;
    }
    setError(said, error);
}

QSqlDatabase Database::connection() {
    ensureOpen();
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::prepareAndRun(QSqlQuery& q, const QString& sql, const QVariantList& binds,
                             QString* error) {
    // A statement without values runs as it is: a server cannot prepare every statement
    // (PostgreSQL prepares no CREATE), and there is nothing to bind anyway.
    if (binds.isEmpty()) {
        if (!q.exec(sql)) {
            failed(q.lastError(), error);
            return false;
        }
        return true;
    }
    if (!q.prepare(sql)) {
        failed(q.lastError(), error);
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        failed(q.lastError(), error);
        return false;
    }
    return true;
}

QSqlQuery* Database::cachedStatement(const QString& sql, QString* error) {
    if (QSqlQuery* q = m_statements.value(sql))
        return q;
    auto* q = new QSqlQuery(QSqlDatabase::database(m_connectionName, false));
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        failed(q->lastError(), error);
        delete q;
        return nullptr;
    }
    m_statements.insert(sql, q);
    return q;
}

bool Database::runCached(QSqlQuery*& q, const QString& sql, const QVariantList& binds,
                         QString* error) {
    q = cachedStatement(sql, error);
    if (!q)
        return false;
    for (int i = 0; i < binds.size(); ++i)
        q->bindValue(i, binds.at(i));
    if (!q->exec()) {
        const QSqlError e = q->lastError();
        q->finish();
        q = nullptr;
        failed(e, error);
        return false;
    }
    noteWrite(sql);
    return true;
}

void Database::noteWrite(const QString& sql) {
    // the first words say whether it writes, and where
    const QStringView text = QStringView(sql).trimmed();
    if (text.size() < 6)
        return;
    const QStringView first = text.left(6);
    int from = -1;
    if (first.compare(QLatin1String("INSERT"), Qt::CaseInsensitive) == 0 ||
        first.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0)
        from = 2; // INSERT INTO t / DELETE FROM t
    else if (first.compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) == 0)
        from = 1;
    if (from < 0)
        return;
    const QList<QStringView> words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() > from) {
        QString table = words[from].toString().toLower();
        const qsizetype paren = table.indexOf(QLatin1Char('('));
        if (paren >= 0)
            table.truncate(paren);
        m_writtenTables.insert(table);
    }
}

void Database::committed() {
    m_committedTables = std::exchange(m_writtenTables, {});
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        bool stale = m_committedTables.isEmpty();
        for (const QString& t : std::as_const(it->tables))
            stale = stale || m_committedTables.contains(t);
        it = stale ? m_kept.erase(it) : std::next(it);
    }
    emit dataCommitted();
}

PgDriver* Database::serverDriver() const {
    if (m_settings.isEmbedded())
        return nullptr;
    return dynamic_cast<PgDriver*>(QSqlDatabase::database(m_connectionName, false).driver());
}

bool Database::deferrable(const QString& sql, int* rowsAffected) const {
    // A write inside a unit of work whose count nobody asks for: its failure can wait for the
    // unit's next read or its COMMIT, which fail with it, and the unit is undone whole.
    if (rowsAffected || !defersWrites())
        return false;
    const QStringView text = QStringView(sql).trimmed();
    const QStringView first = text.left(6);
    if (first.compare(QLatin1String("INSERT"), Qt::CaseInsensitive) != 0 &&
        first.compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) != 0 &&
        first.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) != 0)
        return false;
    return !text.contains(QLatin1String("RETURNING"), Qt::CaseInsensitive);
}

bool Database::exec(const QString& sql, const QVariantList& binds, QString* error,
                    int* rowsAffected) {
    if (!ready(error) || !storable(binds, error))
        return false;
    if (deferrable(sql, rowsAffected)) {
        if (PgDriver* pg = serverDriver()) {
            pg->queue(sql, binds);
            noteWrite(sql);
            return true;
        }
    }
    if (binds.isEmpty()) {
        QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
        if (!prepareAndRun(q, sql, binds, error)) {
            q.finish();
            afterUnit(false);
            return false;
        }
        if (rowsAffected)
            *rowsAffected = q.numRowsAffected();
        noteWrite(sql);
        if (!m_inTransaction && !m_writtenTables.isEmpty()) {
            afterUnit(true);
            committed(); // written on its own
        }
        return true;
    }
    QSqlQuery* q = nullptr;
    if (!runCached(q, sql, binds, error)) {
        afterUnit(false);
        return false;
    }
    if (rowsAffected)
        *rowsAffected = q->numRowsAffected();
    q->finish();
    if (!m_inTransaction) {
        afterUnit(true);
        committed(); // written on its own
    }
    return true;
}

bool Database::defersWrites() const {
    return m_inTransaction && m_nested == 0 && !m_connectionLost && serverDriver();
}

bool Database::execGuarded(const QString& sql, const QVariantList& binds, int expected,
                           QString* error, DbErrorKind kind) {
    if (deferrable(sql, nullptr)) {
        if (PgDriver* pg = serverDriver()) {
            if (!ready(error) || !storable(binds, error))
                return false;
            // The count is checked on the server: an error when it is wrong, which ends the
            // unit there, a division by zero for a changed row and the square root of -1 for a
            // counter (kept apart by their codes). (1 / 0 as two constants would be worked out,
            // and fail, when the statement is planned; these wait for the count.)
            QVariantList values = binds;
            values << expected;
            const QString check =
                kind == DbErrorKind::NumberTaken
                    ? QStringLiteral("sqrt(CASE WHEN COUNT(*) = ? THEN 1 ELSE -1 END)")
                    : QStringLiteral("1 / CASE WHEN COUNT(*) = ? THEN 1 ELSE 0 END");
            pg->queue(QStringLiteral("WITH guarded AS (%1 RETURNING 1) SELECT %2 FROM guarded")
                          .arg(sql, check),
                      values);
            noteWrite(sql);
            m_guarded = true;
            return true;
        }
    }
    int rows = 0;
    if (!exec(sql, binds, error, &rows))
        return false;
    if (rows == expected)
        return true;
    m_lastErrorKind = kind;
    setError(Dialect::kindText(kind), error);
    return false;
}

QSqlQuery Database::select(const QString& sql, const QVariantList& binds, QString* error,
                           bool forwardOnly) {
    if (!ready(error) || !storable(binds, error))
        return QSqlQuery();
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(forwardOnly);
    if (!prepareAndRun(q, sql, binds, error))
        return QSqlQuery();
    return q;
}

QList<QSqlRecord> Database::rows(const QString& sql, const QVariantList& binds, QString* error) {
    QList<QSqlRecord> out;
    if (!ready(error) || !storable(binds, error))
        return out;
    QSqlQuery* q = nullptr;
    if (!runCached(q, sql, binds, error))
        return out;
    while (q->next())
        out << q->record();
    q->finish();
    return out;
}

namespace {
QString keptKey(const QString& sql, const QVariantList& binds) {
    QString key = sql;
    for (const QVariant& v : binds)
        key += QChar(0) + v.toString();
    return key;
}
} // namespace

QList<QSqlRecord> Database::keptRows(const QString& sql, const QVariantList& binds,
                                     const QStringList& tables, QString* error, bool fresh) {
    const QString key = keptKey(sql, binds);
    if (const auto it = m_kept.constFind(key); it != m_kept.constEnd() && !fresh)
        return it->rows;
    QString err;
    const QList<QSqlRecord> read = rows(sql, binds, &err);
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return read;
    }
    m_kept.insert(key, Kept{read, tables});
    return read;
}

void Database::readAhead(const QList<Read>& reads) {
    PgDriver* pg = reads.isEmpty() ? nullptr : serverDriver();
    if (!pg)
        return;
    const bool dropLater = !pg->hasReadAhead();
    for (const Read& r : reads)
        if (!m_kept.contains(keptKey(r.sql, r.binds))) // kept: no reading at all
            pg->readAhead(r.sql, r.binds);
    if (dropLater) // what this action did not ask for is not kept for the next one
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (PgDriver* d = serverDriver())
                    d->dropReadAhead();
            },
            Qt::QueuedConnection);
}

QVariant Database::scalar(const QString& sql, const QVariantList& binds, QString* error) {
    if (binds.isEmpty()) {
        QSqlQuery q = select(sql, binds, error);
        if (q.isActive() && q.next())
            return q.value(0);
        return {};
    }
    if (!ready(error) || !storable(binds, error))
        return {};
    QSqlQuery* q = nullptr;
    if (!runCached(q, sql, binds, error))
        return {};
    QVariant v;
    if (q->next())
        v = q->value(0);
    // step to the end so that a RETURNING statement has done all its work
    while (q->next()) {
    }
    q->finish();
    return v;
}

QStringList Database::tableNames() {
    QStringList names;
    QSqlQuery q = select(m_dialect->listTablesSql());
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString Database::engineVersion() {
    const QVariant v = scalar(m_dialect->versionSql());
    return v.isValid() ? m_dialect->engineName() + QLatin1Char(' ') + v.toString()
                       : m_dialect->engineName();
}

bool Database::runControl(const QString& sql) {
    if (!ready(nullptr, sql == QLatin1String("ROLLBACK")))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(sql)) {
        failed(q.lastError(), nullptr);
        return false;
    }
    return true;
}

bool Database::begin() {
    if (m_inTransaction) {
        m_lastError = QStringLiteral("a transaction is already open");
        return false;
    }
    if (PgDriver* pg = ready(nullptr) ? serverDriver() : nullptr) {
        // goes with the unit's first statement that is waited for
        pg->queue(m_dialect->beginSql(), {});
    } else if (!runControl(m_dialect->beginSql())) {
        return false;
    }
    m_writtenTables.clear();
    m_nested = 0;
    m_unitFailed = false;
    m_guarded = false;
    m_inTransaction = true;
    emit transactionChanged(true);
    return true;
}

bool Database::beginUnlessOpen(bool* began) {
    if (began)
        *began = false;
    if (m_inTransaction)
        return true;
    if (!begin())
        return false;
    if (began)
        *began = true;
    return true;
}

bool Database::commit() {
    if (!m_inTransaction)
        return true;
    if (m_connectionLost) {
        m_lastError = kLost;
        m_inTransaction = false;
        emit transactionChanged(false);
        return false;
    }
    if (!runControl(QStringLiteral("COMMIT"))) {
        // A failed commit leaves nothing half written: end the transaction.
        rollbackKeepingError();
        m_inTransaction = false;
        emit transactionChanged(false);
        afterUnit(false);
        return false;
    }
    m_inTransaction = false;
    emit transactionChanged(false);
    afterUnit(true);
    committed();
    return true;
}

bool Database::rollbackKeepingError() {
    // the failure that led here stays the one to report: the engine may already have ended
    // the transaction itself (a full disk), and then refuses the ROLLBACK
    const QString reason = m_lastError;
    const DbErrorKind kind = m_lastErrorKind;
    const bool ok = runControl(QStringLiteral("ROLLBACK"));
    m_lastError = reason;
    m_lastErrorKind = kind;
    return ok;
}

qint64 Database::logSize() const {
    const QFileInfo log(m_settings.path + QStringLiteral("-wal"));
    return log.exists() ? log.size() : 0;
}

void Database::setLogIdleDelay(int ms) {
    m_logIdle->setInterval(ms);
}

void Database::afterUnit(bool committed) {
    if (!m_settings.isEmbedded() || m_inTransaction)
        return;
    const qint64 log = logSize();
    if (!m_releasePending && committed && log > 0) {
        // The pages in the log need room in the database file when they are written there:
        // a log let grow into the last free space can never be emptied again.
        qint64 limit = m_logLimit;
        const qint64 free = freeBytes(QFileInfo(m_settings.path).absolutePath());
        if (free >= 0)
            limit = qMin(limit, free / 3);
        m_releasePending = log > limit;
    }
    if (m_releasePending)
        releaseLog(); // (its statements report nothing: the failure stays the one to report)
    if (logSize() > 0)
        m_logIdle->start();
}

void Database::logIdle() {
    if (!m_settings.isEmbedded() || !isOpen())
        return;
    if (m_inTransaction) {
        m_logIdle->start();
        return;
    }
    if (logSize() > 0)
        releaseLog();
}

bool Database::checkpointLog() {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    // no waiting for another program's reader or writer: it costs this user's save nothing,
    // and what is left is written at the next chance
    const QVariant wait =
        q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next() ? q.value(0) : QVariant(5000);
    q.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    const bool emptied = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() &&
                         q.value(0).toInt() == 0;
    q.finish();
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(wait.toInt()));
    return emptied;
}

void Database::watchList(QSqlQueryModel* model) {
    m_lists.removeAll(QPointer<QSqlQueryModel>());
    if (model && !m_lists.contains(model))
        m_lists << model;
}

bool Database::releaseLog() {
    if (!m_settings.isEmbedded() || m_inTransaction || !isOpen())
        return false;
    m_releasePending = false;
    m_logIdle->stop();
    // every list that is still reading lets go of its statement ...
    QList<QPair<QPointer<QSqlQueryModel>, QSqlQuery>> lists;
    for (const QPointer<QSqlQueryModel>& m : std::as_const(m_lists)) {
        if (!m || !m->canFetchMore())
            continue;             // a list read to its end holds nothing
        QSqlQuery q = m->query(); // shares the model's statement
        if (!q.isActive())
            continue;
        q.finish();
        lists << qMakePair(m, q);
    }
    // ... the log is written into the file and emptied ...
    const bool emptied = checkpointLog();
    // ... and the lists read on from the same statements, run again where they are: the
    // model keeps its rows, and the window its current row and place, reading them anew
    // as they are shown
    for (auto& [m, q] : lists) {
        if (!m)
            continue;
        if (q.isForwardOnly()) {
            if (q.exec())
                m->setQuery(std::move(q));
        } else {
            q.exec();
        }
    }
    return emptied;
}

bool Database::rollback() {
    if (!m_inTransaction)
        return true;
    // a lost connection took its transaction with it
    if (PgDriver* pg = serverDriver())
        pg->dropQueue();
    const bool ok = m_connectionLost || rollbackKeepingError();
    m_writtenTables.clear();
    m_inTransaction = false;
    emit transactionChanged(false);
    afterUnit(false);
    return ok;
}

} // namespace freight
