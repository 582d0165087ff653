#include "core/db/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

#include "core/db/schema.h"

namespace freight {

namespace {
QString errorText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown error") : t;
}

// Only a server connection can be lost; the embedded driver also files a failed step of a
// statement (a broken constraint) as a connection error.
bool lostConnection(const QSqlError& e, bool server) {
    if (!server)
        return false;
    if (e.type() == QSqlError::ConnectionError)
        return true;
    const QString code = e.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
        code == QLatin1String("57P03"))
        return true;
    const QString t = e.text();
    return t.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive) ||
           t.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
           t.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive) ||
           t.contains(QLatin1String("connection to server"), Qt::CaseInsensitive);
}

bool duplicateKey(const QSqlError& e) {
    return e.nativeErrorCode() == QLatin1String("23505") ||
           e.text().contains(QLatin1String("UNIQUE constraint failed"), Qt::CaseInsensitive);
}

const QString kLost = QStringLiteral("与数据库的连接已断开，这次操作没有写入任何数据，请再试一次");
} // namespace

QString describeDatabaseError(const QSqlError& e, bool server) {
    const QString raw = errorText(e);
    const QString code = e.nativeErrorCode();
    auto has = [&raw](const char* s) { return raw.contains(QLatin1String(s), Qt::CaseInsensitive); };
    QString what;
    if (lostConnection(e, server))
        what = kLost;
    else if (duplicateKey(e))
        what = QStringLiteral("数据重复，已有相同编号的记录");
    else if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001") ||
             has("database is locked") || has("database is busy") || has("database table is locked"))
        what = QStringLiteral("数据正被其他用户保存，请稍后再试");
    else if (code == QLatin1String("57014"))
        what = QStringLiteral("数据库操作超时");
    else if (code == QLatin1String("53100") || has("database or disk is full") || has("No space left"))
        what = QStringLiteral("磁盘已满，数据没有保存");
    else if (has("malformed") || has("not a database") || code == QLatin1String("XX001"))
        what = QStringLiteral("数据库文件已损坏");
    else if (code == QLatin1String("22003") || has("numeric field overflow") || has("out of range"))
        what = QStringLiteral("数值超出范围");
    else if (has("readonly database") || has("read-only") || code == QLatin1String("25006"))
        what = QStringLiteral("数据库只能读，不能写入");
    else
        what = QStringLiteral("数据库出错");
    return QStringLiteral("%1（%2）").arg(what, raw);
}

Database::Database(DatabaseSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_dialect(Dialect::forDriver(m_settings.driver)),
      m_connectionName(QStringLiteral("freightdesk-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (!m_dialect) {
        m_lastError = QStringLiteral("不支持的数据库驱动 %1").arg(m_settings.driver);
        m_dialect = std::make_unique<SqliteDialect>(); // keeps dialect() usable
        m_settings.driver = QString();
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driver(), m_connectionName);
    m_dialect->configure(db, m_settings);
    if (m_dialect->driver() == QLatin1String("QPSQL"))
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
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
    return QStringLiteral("%1@%2:%3/%4").arg(m_settings.user, m_settings.host).arg(m_settings.port).arg(m_settings.name);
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
    if (!QSqlDatabase::isDriverAvailable(m_dialect->driver())) {
        setError(QStringLiteral("无法打开数据库 %1：缺少数据库驱动 %2").arg(location(), m_dialect->driver()), nullptr);
        return false;
    }
    if (m_settings.isEmbedded()) {
        const QFileInfo fi(m_settings.path);
        if (!fi.exists() && !QDir().mkpath(fi.absolutePath())) {
            setError(QStringLiteral("无法打开数据库 %1：不能创建文件夹 %2")
                         .arg(location(), QDir::toNativeSeparators(fi.absolutePath())), nullptr);
            return false;
        }
        if (fi.exists() && fi.isDir()) {
            setError(QStringLiteral("无法打开数据库 %1：这是一个文件夹").arg(location()), nullptr);
            return false;
        }
    }
    if (!db.open()) {
        setError(QStringLiteral("无法打开数据库 %1：%2").arg(location(), errorText(db.lastError())), nullptr);
        return false;
    }
    m_inTransaction = false;
    m_connectionLost = false;
    dropConnectionState();
    for (const QString& sql : m_dialect->sessionSetup())
        db.exec(sql); // tuning only; a refusal is harmless
    // Reading the table list also proves that the file really is a database.
    QString err;
    QSqlQuery q = select(m_dialect->listTablesSql(), {}, &err);
    if (!q.isActive()) {
        db.close();
        setError(QStringLiteral("无法打开数据库 %1：%2").arg(location(), err), nullptr);
        return false;
    }
    const bool empty = !q.next();
    q.finish();
    if (empty && !schema::create(*this, &err)) {
        db.close();
        setError(QStringLiteral("无法在数据库 %1 中建立数据表：%2").arg(location(), err), nullptr);
        return false;
    }
    m_lastError.clear();
    return true;
}

bool Database::isOpen() const {
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

void Database::dropConnectionState() {
    qDeleteAll(m_statements);
    m_statements.clear();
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
    if (m_connectionLost && !m_inTransaction)
        close(); // between units of work a lost connection is opened anew
    return isOpen() || open();
}

bool Database::ready(QString* error) {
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
    const bool server = !m_settings.isEmbedded();
    if (lostConnection(e, server))
        m_connectionLost = true;
    m_duplicateKey = duplicateKey(e);
    setError(describeDatabaseError(e, server), error);
}

QSqlDatabase Database::connection() {
    ensureOpen();
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::prepareAndRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error) {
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

bool Database::runCached(QSqlQuery*& q, const QString& sql, const QVariantList& binds, QString* error) {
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
    return true;
}

bool Database::exec(const QString& sql, const QVariantList& binds, QString* error, int* rowsAffected) {
    if (!ready(error))
        return false;
    if (binds.isEmpty()) {
        QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
        if (!prepareAndRun(q, sql, binds, error))
            return false;
        if (rowsAffected)
            *rowsAffected = q.numRowsAffected();
        return true;
    }
    QSqlQuery* q = nullptr;
    if (!runCached(q, sql, binds, error))
        return false;
    if (rowsAffected)
        *rowsAffected = q->numRowsAffected();
    q->finish();
    if (!m_inTransaction)
        emit dataCommitted(); // written on its own
    return true;
}

QSqlQuery Database::select(const QString& sql, const QVariantList& binds, QString* error, bool forwardOnly) {
    if (!ready(error))
        return QSqlQuery();
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(forwardOnly);
    if (!prepareAndRun(q, sql, binds, error))
        return QSqlQuery();
    return q;
}

QVariant Database::scalar(const QString& sql, const QVariantList& binds, QString* error) {
    if (binds.isEmpty()) {
        QSqlQuery q = select(sql, binds, error);
        if (q.isActive() && q.next())
            return q.value(0);
        return {};
    }
    if (!ready(error))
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
    return v.isValid() ? m_dialect->engineName() + QLatin1Char(' ') + v.toString() : m_dialect->engineName();
}

bool Database::runControl(const QString& sql) {
    if (!ready(nullptr))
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
    if (!runControl(m_dialect->beginSql()))
        return false;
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
        const QString reason = m_lastError;
        runControl(QStringLiteral("ROLLBACK"));
        m_lastError = reason;
        m_inTransaction = false;
        emit transactionChanged(false);
        return false;
    }
    m_inTransaction = false;
    emit transactionChanged(false);
    emit dataCommitted();
    return true;
}

bool Database::rollback() {
    if (!m_inTransaction)
        return true;
    // a lost connection took its transaction with it
    const bool ok = m_connectionLost || runControl(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
    emit transactionChanged(false);
    return ok;
}

} // namespace freight
