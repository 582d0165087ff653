/*
 * Implements a Qt SQL driver over libpq. PgDriver opens the connection, adding keepalive defaults,
 * and PgResult runs each statement through the driver's run(). PgResult holds one complete
 * PGresult and turns its text values into QVariants by the column's type OID. run() either sends a
 * statement alone or pipelines it after the writes left by queue(), followed by the statements
 * named by readAhead(). The successful answers to those reads are kept and handed to a later
 * identical request, until any other statement goes out. Bound values travel as text parameters
 * (bytes as binary bytea), and '?' placeholders become $n. close() drops queued writes, kept
 * answers and cached keys.
 */
#include "core/db/pg_driver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QTimeZone>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

// The handles under the names that readers of QSqlDriver::handle() look for.
Q_DECLARE_OPAQUE_POINTER(PGconn*)
Q_DECLARE_METATYPE(PGconn*)
Q_DECLARE_OPAQUE_POINTER(PGresult*)
Q_DECLARE_METATYPE(PGresult*)

namespace freight {

namespace {

// Type OIDs of the server's built-in types (pg_type.oid, fixed since forever).
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kRegproc = 24,
    kText = 25,
    kOid = 26,
    kXid = 28,
    kCid = 29,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
};

// Gives the QMetaType a column reports for its type OID. Every OID not listed, such as text, name,
// char, varchar or uuid, reports QString.
QMetaType::Type qtType(Oid oid) {
    switch (oid) {
    case kBool:
        return QMetaType::Bool;
    case kInt8:
        return QMetaType::LongLong;
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QMetaType::Int;
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return QMetaType::Double;
    case kDate:
        return QMetaType::QDate;
    case kTime:
    case kTimeTz:
        return QMetaType::QTime;
    case kTimestamp:
    case kTimestampTz:
        return QMetaType::QDateTime;
    case kBytea:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// "HH:MM:SS[.ffffff]" as a time; the rest of the text after it in *rest.
QTime timeOf(QStringView s, QStringView* rest = nullptr) {
    // Needs at least "HH:MM:SS" with colons at places 2 and 5. Otherwise the result is an invalid
    // QTime and *rest is left as it was.
    if (s.size() < 8 || s[2] != QLatin1Char(':') || s[5] != QLatin1Char(':'))
        return {};
    const int h = s.mid(0, 2).toInt(), m = s.mid(3, 2).toInt(), sec = s.mid(6, 2).toInt();
    qsizetype i = 8;
    int ms = 0;
    // Example: "12:30:05.123456+02" has the fraction digits "123456", of which "123" gives 123 ms,
    // and rest becomes "+02". For ".5", the "5" is padded to "500", which is 500 ms.
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        qsizetype j = ++i;
        while (j < s.size() && s[j].isDigit())
            ++j;
        // microseconds to milliseconds, rounded down as Qt keeps them
        ms = s.mid(i, qMin<qsizetype>(3, j - i))
                 .toString()
                 .leftJustified(3, QLatin1Char('0'))
                 .toInt();
        i = j;
    }
    if (rest)
        *rest = s.mid(i);
    // The server's time type allows "24:00:00", which QTime rejects, so hour 24 is read as
    // midnight.
    return QTime(h == 24 ? 0 : h, m, sec, ms);
}

// An offset "+08", "-03:30", "+05:45:10" in seconds; false when there is none.
bool offsetOf(QStringView s, int* seconds) {
    // Missing parts count as zero and the sign applies to the whole total. "+08" is 28800 seconds;
    // "-03:30" is -(3*3600 + 30*60) = -12600.
    if (s.isEmpty() || (s[0] != QLatin1Char('+') && s[0] != QLatin1Char('-')))
        return false;
    const QStringList parts = s.mid(1).toString().split(QLatin1Char(':'));
    int total =
        parts.value(0).toInt() * 3600 + parts.value(1).toInt() * 60 + parts.value(2).toInt();
    *seconds = s[0] == QLatin1Char('-') ? -total : total;
    return true;
}

// The server's ISO text of a timestamp, with or without its offset, as local time.
QDateTime dateTimeOf(const QString& s) {
    // The date is the first ten characters, and the time starts after the separator at index 10.
    // Whatever follows the time may be an offset.
    const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {}; // infinity, or a date before the common era
    QStringView rest;
    const QTime t = timeOf(QStringView(s).mid(11), &rest);
    int offset = 0;
    // With an offset (timestamptz), the instant is built at that fixed offset and then shown in
    // local time. Without one (timestamp), the wall time is kept as local time.
    if (offsetOf(rest, &offset))
        return QDateTime(d, t, QTimeZone(offset)).toLocalTime();
    return QDateTime(d, t);
}

// The server writes the special float values as these exact words. Each is mapped to Qt's NaN or
// an infinity, and any other text is parsed as a number.
double doubleOf(const char* text) {
    if (qstrcmp(text, "NaN") == 0)
        return qQNaN();
    if (qstrcmp(text, "Infinity") == 0)
        return qInf();
    if (qstrcmp(text, "-Infinity") == 0)
        return -qInf();
    return QByteArray(text).toDouble();
}

// Converts one text-format value from PQgetvalue; length is that value's byte count. NULLs never
// reach here, because data() handles them first.
QVariant valueOf(const char* text, int length, Oid oid, QSql::NumericalPrecisionPolicy policy) {
    switch (oid) {
    case kBool:
        // The server writes booleans as 't' or 'f'.
        return QVariant(text[0] == 't');
    case kInt8:
        return QVariant(qlonglong(std::strtoll(text, nullptr, 10)));
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QVariant(int(std::strtoll(text, nullptr, 10)));
    case kNumeric:
    case kFloat4:
    case kFloat8:
        // Under the LowPrecision policies a fractional value is truncated by the cast: "12.7"
        // gives 12 as int or qlonglong. Under HighPrecision, numeric keeps its exact text and the
        // float types stay double.
        switch (policy) {
        case QSql::LowPrecisionInt32:
            return QVariant(int(doubleOf(text)));
        case QSql::LowPrecisionInt64:
            return QVariant(qlonglong(doubleOf(text)));
        case QSql::LowPrecisionDouble:
            return QVariant(doubleOf(text));
        case QSql::HighPrecision:
            break;
        }
        return oid == kNumeric ? QVariant(QString::fromLatin1(text, length))
                               : QVariant(doubleOf(text));
    case kDate:
        return QVariant(
            QDate::fromString(QString::fromLatin1(text, length), QStringLiteral("yyyy-MM-dd")));
    case kTime:
    case kTimeTz:
        return QVariant(timeOf(QString::fromLatin1(text, length)));
    case kTimestamp:
    case kTimestampTz:
        return QVariant(dateTimeOf(QString::fromLatin1(text, length)));
    case kBytea: {
        size_t n = 0;
        // PQunescapeBytea decodes the server's text form of bytea into a buffer libpq allocates.
        // The buffer is copied into the QByteArray and freed with PQfreemem.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        const QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return QVariant(bytes);
    }
    default:
        // Any other type is read as UTF-8, the client_encoding that open() sets unless the options
        // say otherwise.
        return QVariant(QString::fromUtf8(text, length));
    }
}

// A bound value as the server reads it: text of an unknown type (the statement's place for
// it gives the type, as for a prepared statement), bytes as bytea in binary. isNull() values
// travel as SQL NULL.
struct Parameter {
    QByteArray data;
    // 0 leaves the type to the server, which takes it from the statement. Only byte arrays set
    // bytea here.
    Oid type = 0;
    // 0 is text and 1 is binary, the values PQsendQueryParams reads as parameter formats.
    int format = 0;
    // A null parameter is sent as a null pointer, and its data is ignored.
    bool null = false;
};

// A null text or byte array and an invalid date or time are NULL, as Qt's drivers bind them
// (a Qt 6 QVariant holding one is not isNull() itself).
bool nullValue(const QVariant& v) {
    // isNull() alone misses these cases, so each type is checked for its own empty or invalid
    // state.
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDate:
        return !v.toDate().isValid();
    case QMetaType::QTime:
        return !v.toTime().isValid();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    default:
        return false;
    }
}

Parameter parameterOf(const QVariant& v) {
    Parameter p;
    if (nullValue(v)) {
        p.null = true;
        // A null byte array keeps the bytea type, so the server gets a typed NULL even where the
        // statement gives it no type.
        if (v.typeId() == QMetaType::QByteArray)
            p.type = kBytea;
        return p;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        p.data = v.toBool() ? "true" : "false";
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // NaN and the infinities are sent as the words the server accepts for float values. Any
        // other number is sent with the fewest digits that read back to the same double.
        if (std::isnan(d))
            p.data = "NaN";
        else if (std::isinf(d))
            p.data = d > 0 ? "Infinity" : "-Infinity";
        else
            p.data = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::QDate:
        p.data = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        break;
    case QMetaType::QTime:
        // Milliseconds are always written, since QTime holds no finer part.
        p.data = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        break;
    case QMetaType::QDateTime: {
        // the local wall time with its offset: a timestamp column keeps the wall time, a
        // timestamptz the instant
        const QDateTime dt = v.toDateTime().toLocalTime();
        // The offset is written as hours and minutes; any seconds of offset are dropped. Example:
        // +19800 s gives 19800/3600 = 5 and 19800%3600/60 = 30, so "+05:30". -12600 s gives
        // "-03:30".
        const int off = dt.offsetFromUtc();
        p.data = (dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                               : QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                  QStringLiteral("%1%2:%3")
                      .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(qAbs(off) / 3600, 2, 10, QLatin1Char('0'))
                      .arg(qAbs(off) % 3600 / 60, 2, 10, QLatin1Char('0')))
                     .toLatin1();
        break;
    }
    case QMetaType::QByteArray:
        // Raw bytes go in binary format, so they need no escaping and may contain zero bytes.
        p.data = v.toByteArray();
        p.type = kBytea;
        p.format = 1;
        break;
    case QMetaType::QUuid:
        // Without braces is the form the server's uuid type reads.
        p.data = v.toUuid().toString(QUuid::WithoutBraces).toLatin1();
        break;
    default:
        // Integers and other types go as their QVariant text in UTF-8, e.g. 42 as "42".
        p.data = v.toString().toUtf8();
        break;
    }
    return p;
}

// libpq's conninfo options as the dialect writes them: "key=value;key='quoted \' value'".
QList<QPair<QByteArray, QByteArray>> optionsOf(const QString& text) {
    // Splits the text on ';' into key=value pairs, with keys trimmed. Spaces are skipped only
    // before a value starts. A quote opens a quoted part where a backslash takes the next
    // character literally. Example: "sslmode=require; application_name='a \'b\''" gives
    // ("sslmode","require") and ("application_name","a 'b'"). A segment with no '=' gives its key
    // with an empty value, and an empty key is dropped.
    QList<QPair<QByteArray, QByteArray>> out;
    QString key, value;
    bool inKey = true, quoted = false;
    auto flush = [&] {
        if (!key.trimmed().isEmpty())
            out.append({key.trimmed().toUtf8(), value.toUtf8()});
        key.clear();
        value.clear();
        inKey = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inKey) {
            if (c == QLatin1Char('='))
                inKey = false;
            else if (c == QLatin1Char(';'))
                flush();
            else
                key += c;
        } else if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                value += text[++i];
            else if (c == QLatin1Char('\''))
                quoted = false;
            else
                value += c;
        } else if (c == QLatin1Char('\'')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            flush();
        } else if (!c.isSpace() || !value.isEmpty()) {
            value += c;
        }
    }
    flush();
    return out;
}

// Discards server notices in place of libpq's default processor, which prints them to standard
// error.
void noNotices(void*, const char*) {}

// Holds one PGresult, fully read into memory, at a time. m_plain is the statement as given and
// m_numbered is the same text with $n placeholders. Fetching only moves the row index within that
// result.
class PgResult : public QSqlResult {
public:
    explicit PgResult(const PgDriver* driver) : QSqlResult(driver) {}
    ~PgResult() override { clearResult(); }

    // Gives the PGresult* under the metatype declared above, or an invalid QVariant when no result
    // is held.
    QVariant handle() const override {
        return m_result ? QVariant::fromValue(m_result) : QVariant();
    }

protected:
    // Nothing is sent to the server here. The placeholders are rewritten once, and exec() sends
    // the text each time.
    bool prepare(const QString& query) override {
        clearResult();
        m_plain = query;
        m_numbered = numberedPlaceholders(query);
        return true;
    }

    bool exec() override {
        clearResult();
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        if (!connection())
            return false;
        const QList<QVariant>& values = boundValues();
        // With no values bound, the text goes as a simple query, so several statements may run and
        // a '?' stays as written. With values, the numbered text goes with its parameters.
        if (values.isEmpty())
            return take(pg()->run(m_plain.toUtf8(), {}, true));
        return take(pg()->run(m_numbered.toUtf8(), values, false));
    }

    bool reset(const QString& query) override {
        clearResult();
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        PGconn* conn = connection();
        if (!conn)
            return false;
        m_plain = query;
        // Direct execution binds nothing, so only the plain text is kept.
        m_numbered.clear();
        return take(pg()->run(query.toUtf8(), {}, true));
    }

    QVariant data(int i) override {
        if (!m_result || at() < 0 || at() >= m_rows || i < 0 || i >= PQnfields(m_result))
            return {};
        const Oid oid = PQftype(m_result, i);
        // A NULL gives a null QVariant of the column's type, e.g. a null int4 column gives a null
        // Int.
        if (PQgetisnull(m_result, at(), i))
            return QVariant(QMetaType(qtType(oid)));
        return valueOf(PQgetvalue(m_result, at(), i), PQgetlength(m_result, at(), i), oid,
                       numericalPrecisionPolicy());
    }

    bool isNull(int i) override {
        if (!m_result || at() < 0 || at() >= m_rows || i < 0 || i >= PQnfields(m_result))
            return true;
        return PQgetisnull(m_result, at(), i);
    }

    bool fetch(int i) override {
        if (!m_result || !isSelect() || i < 0 || i >= m_rows)
            return false;
        // Every row is already in memory, so any row in [0, m_rows) can be reached. A forward-only
        // query is only refused when it steps back.
        if (isForwardOnly() && i < at())
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(m_rows - 1); }

    // Rows are counted only for a row-returning result; otherwise the size is -1, unknown.
    int size() override { return m_result && isSelect() ? m_rows : -1; }
    // PQcmdTuples gives an empty text for commands without a count, and atoi reads that as 0.
    int numRowsAffected() override { return m_result ? std::atoi(PQcmdTuples(m_result)) : -1; }

    QSqlRecord record() const override {
        QSqlRecord r;
        if (!m_result || !isActive() || !isSelect())
            return r;
        for (int i = 0; i < PQnfields(m_result); ++i) {
            QSqlField f(QString::fromUtf8(PQfname(m_result, i)),
                        QMetaType(qtType(PQftype(m_result, i))));
            const int mod = PQfmod(m_result, i);
            // The server stores numeric(p,s) as ((p << 16) | s) + 4. For numeric(10,2) mod is
            // 655366, so length is (655362 >> 16) = 10 and precision is 655362 & 0xffff = 2. A mod
            // of -1 means no limit was declared, and nothing is set.
            if (PQftype(m_result, i) == kNumeric && mod >= 4) {
                f.setLength(((mod - 4) >> 16) & 0xffff);
                f.setPrecision((mod - 4) & 0xffff);
            } else if (mod >= 4 && qtType(PQftype(m_result, i)) == QMetaType::QString) {
                // For character types the typmod is the declared length plus 4, e.g. varchar(20)
                // gives 24, which becomes length 20.
                f.setLength(mod - 4);
            }
            // The raw type OID is kept as the field's SQL type, so callers can tell types apart
            // that share a QMetaType.
            f.setSqlType(int(PQftype(m_result, i)));
            r.append(f);
        }
        return r;
    }

    // Qt calls this once rows are no longer needed, and the whole result's memory goes with it.
    void detachFromResultSet() override { clearResult(); }

private:
    const PgDriver* pg() const { return static_cast<const PgDriver*>(driver()); }

    // Without a live driver connection, this records a connection error on the query, so exec()
    // and reset() return false with a reason.
    PGconn* connection() {
        const auto* d = static_cast<const PgDriver*>(driver());
        if (d && d->connection())
            return d->connection();
        setLastError(QSqlError(QStringLiteral("Unable to create query"),
                               QStringLiteral("no connection to the server"),
                               QSqlError::ConnectionError));
        return nullptr;
    }

    // Takes ownership of r. A successful result is kept; a statement without rows gives no rows
    // and is not a select. A failure is turned into the last error and freed. A null r, when
    // nothing could be sent, counts as a fatal error.
    bool take(PGresult* r) {
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
            status == PGRES_EMPTY_QUERY) {
            m_result = r;
            m_rows = status == PGRES_TUPLES_OK ? PQntuples(r) : 0;
            setSelect(status == PGRES_TUPLES_OK);
            setActive(true);
            return true;
        }
        const auto* d = static_cast<const PgDriver*>(driver());
        setLastError(d ? d->makeError(QStringLiteral("Unable to create query"), r)
                       : QSqlError(QStringLiteral("Unable to create query"), {},
                                   QSqlError::ConnectionError));
        PQclear(r);
        return false;
    }

    void clearResult() {
        // PQclear ignores a null pointer, so this can run before any statement.
        PQclear(m_result);
        m_result = nullptr;
        m_rows = 0;
    }

    PGresult* m_result = nullptr;
    int m_rows = 0;
    QString m_plain, m_numbered;
};

} // namespace

// Rewrites each '?' outside quoted texts, quoted names and comments into $1, $2 and so on, in
// order. Example: "SELECT '?' WHERE b = ? -- ?\n AND c = ?" gives "SELECT '?' WHERE b = $1 -- ?\n
// AND c = $2" and a count of 2. An unclosed quote or block comment is copied to the end of the
// text.
QString numberedPlaceholders(const QString& sql, int* count) {
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    const qsizetype len = sql.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // a quoted text or name, to its closing quote (a doubled quote stays inside)
            qsizetype j = i + 1;
            while (j < len) {
                if (sql[j] == c) {
                    if (j + 1 < len && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < len && sql[i + 1] == QLatin1Char('-')) {
            // A line comment is copied through its newline, or to the end when there is none.
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = len - 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < len && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? len - 1 : j + 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
        } else {
            out += c;
        }
    }
    if (count)
        *count = n;
    return out;
}

PgDriver::PgDriver(QObject* parent) : QSqlDriver(parent) {}

PgDriver::~PgDriver() {
    // Closing frees the connection and anything kept for it.
    close();
}

// Only these features are claimed; every other feature, such as named placeholders or the last
// inserted id, answers false.
bool PgDriver::hasFeature(DriverFeature f) const {
    switch (f) {
    case Transactions:
    case QuerySize:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LowPrecisionNumbers:
    case FinishQuery:
        return true;
    default:
        return false;
    }
}

bool PgDriver::open(const QString& db, const QString& user, const QString& password,
                    const QString& host, int port, const QString& connOpts) {
    // Closing first lets open() be called again on a driver already open, dropping the old
    // connection's state.
    close();
    QList<QPair<QByteArray, QByteArray>> params;
    if (!host.isEmpty())
        params.append({"host", host.toUtf8()});
    if (port > 0)
        params.append({"port", QByteArray::number(port)});
    if (!db.isEmpty())
        params.append({"dbname", db.toUtf8()});
    if (!user.isEmpty())
        params.append({"user", user.toUtf8()});
    if (!password.isEmpty())
        params.append({"password", password.toUtf8()});
    params += optionsOf(connOpts);
    // A dead link is found in seconds, not after the system's two hours of TCP silence: a
    // station whose line went quiet gives up its transaction (and the rows it holds) soon.
    const QList<QPair<QByteArray, QByteArray>> defaults{
        {"client_encoding", "UTF8"},   {"application_name", "freightdesk"},
        {"keepalives", "1"},           {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},  {"keepalives_count", "3"},
        {"tcp_user_timeout", "10000"},
    };
    // A default is added only where no argument or option gave that key, so the options string
    // overrides these. With the keepalive values, a silent link is judged dead after about 5 + 3*2
    // = 11 seconds of idle and probes. tcp_user_timeout, in milliseconds, bounds unacknowledged
    // data to 10 s.
    for (const auto& d : defaults) {
        bool given = false;
        for (const auto& p : std::as_const(params))
            given = given || p.first == d.first;
        if (!given)
            params.append(d);
    }
    // The pointers refer to the QByteArrays in params, which live until after the connect. libpq
    // needs both arrays to end with a null pointer.
    std::vector<const char*> keys, values;
    for (const auto& p : std::as_const(params)) {
        keys.push_back(p.first.constData());
        values.push_back(p.second.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // With expand_dbname 0, the dbname value is taken literally and not as a connection string.
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        setLastError(QSqlError(QStringLiteral("Unable to connect"),
                               m_conn ? QString::fromUtf8(PQerrorMessage(m_conn))
                                      : QStringLiteral("out of memory"),
                               QSqlError::ConnectionError));
        // A failed connect still returns a connection object, which must be freed; PQfinish also
        // accepts null.
        PQfinish(m_conn);
        m_conn = nullptr;
        setOpenError(true);
        return false;
    }
    PQsetNoticeProcessor(m_conn, noNotices, nullptr);
    // dates are read in ISO form; only a server set up otherwise costs a statement
    const char* style = PQparameterStatus(m_conn, "DateStyle");
    if (!style || qstrncmp(style, "ISO", 3) != 0)
        PQclear(PQexec(m_conn, "SET DateStyle = ISO"));
    setOpen(true);
    setOpenError(false);
    return true;
}

void PgDriver::close() {
    // Queued writes and kept answers belong to this connection and are dropped with it. The key
    // cache is cleared because a later open may reach another database.
    m_queue.clear();
    dropReadAhead();
    m_keys.clear();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    if (isOpen()) {
        setOpen(false);
        setOpenError(false);
    }
}

// Gives the value libpq uses for a connection option, whether given or defaulted. It is empty
// without a connection or when the option has no value.
QString PgDriver::connectionOption(const char* keyword) const {
    if (!m_conn)
        return {};
    QString value;
    PQconninfoOption* options = PQconninfo(m_conn);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

namespace {

// Sends one statement of a pipeline; false when the connection took nothing more.
bool sendOne(PGconn* conn, const QByteArray& sql, const QVariantList& values) {
    // params owns the byte arrays, and it is filled before any pointer is taken from it. The
    // pointer arrays stay valid through the send.
    std::vector<Parameter> params;
    params.reserve(size_t(values.size()));
    for (const QVariant& v : values)
        params.push_back(parameterOf(v));
    std::vector<const char*> data;
    std::vector<Oid> types;
    std::vector<int> lengths, formats;
    for (const Parameter& p : params) {
        data.push_back(p.null ? nullptr : p.data.constData());
        types.push_back(p.type);
        lengths.push_back(int(p.data.size()));
        formats.push_back(p.format);
    }
    // The last argument asks for text results, which is the form valueOf reads.
    return PQsendQueryParams(conn, sql.constData(), int(params.size()), types.data(), data.data(),
                             lengths.data(), formats.data(), 0) == 1;
}

bool isCommit(const QByteArray& sql) {
    // Only the bare word counts, ignoring case and surrounding spaces: "commit" matches, but
    // "COMMIT;" or "END" do not.
    return sql.trimmed().compare("COMMIT", Qt::CaseInsensitive) == 0;
}

bool failedStatus(ExecStatusType s) {
    // Anything but these three counts as failed, including PGRES_PIPELINE_ABORTED for a statement
    // skipped after an earlier failure.
    return s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK && s != PGRES_EMPTY_QUERY;
}

// More than one statement in a text (a schema's script): the extended protocol of a
// pipeline takes one at a time.
bool severalStatements(const QByteArray& sql) {
    // The first ';' counts wherever it stands, even inside a quoted text. "SELECT 1;" is one
    // statement, since only spaces follow it.
    const int semicolon = sql.indexOf(';');
    return semicolon >= 0 && !sql.mid(semicolon + 1).trimmed().isEmpty();
}

} // namespace

// The write is not sent now. It goes, in the order queued, in the next pipeline ahead of the next
// statement run() sends. Kept answers are dropped at once.
void PgDriver::queue(const QString& sql, const QVariantList& values) {
    clearAnswered(); // the write may change what was read
    m_queue.emplace_back(numberedPlaceholders(sql).toUtf8(), values);
}

void PgDriver::readAhead(const QString& sql, const QVariantList& values) {
    // The key matches what run() receives for the same statement: plain text when nothing is
    // bound, the numbered text otherwise.
    QByteArray text = values.isEmpty() ? sql.toUtf8() : numberedPlaceholders(sql).toUtf8();
    for (const auto& [s, v] : m_ahead)
        if (s == text && v == values)
            return;
    for (const Answered& a : m_answered)
        if (a.sql == text && a.values == values)
            return; // already here
    m_ahead.emplace_back(std::move(text), values);
}

void PgDriver::dropReadAhead() {
    m_ahead.clear();
    clearAnswered();
}

// A const method, so that const run() and takeAnswered() can drop kept answers; each PGresult is
// freed here.
void PgDriver::clearAnswered() const {
    for (Answered& a : m_answered)
        PQclear(a.result);
    m_answered.clear();
}

PGresult* PgDriver::takeAnswered(const QByteArray& sql, const QVariantList& values) const {
    // kept for a second asking in the same action: a window may show the same rows twice
    for (const Answered& a : m_answered) {
        if (a.sql == sql && a.values == values) {
            ++m_answeredCount;
            // A copy is handed out and the kept one stays, so an identical request in the same
            // action is answered again. Everything kept is cleared when any other statement goes
            // out.
            return PQcopyResult(a.result, PG_COPYRES_ATTRS | PG_COPYRES_TUPLES | PG_COPYRES_EVENTS |
                                              PG_COPYRES_NOTICEHOOKS);
        }
    }
    return nullptr;
}

// Returns a PGresult the caller owns. A ROLLBACK drops unsent writes. A kept answer is used only
// when no write is queued, since the write could change it. Reads ahead are sent only after a
// COMMIT, or when nothing is queued and no transaction is open. Otherwise the statement goes
// alone, or after the queued writes in one pipeline.
PGresult* PgDriver::run(const QByteArray& sql, const QVariantList& values, bool plain) const {
    if (!m_conn)
        return nullptr;
    if (plain && sql.trimmed().compare("ROLLBACK", Qt::CaseInsensitive) == 0)
        m_queue.clear(); // what was never sent needs no undoing
    if (PGresult* r = m_queue.empty() ? takeAnswered(sql, values) : nullptr)
        return r;
    // anything going out may change what was read ahead before it
    clearAnswered();
    // Reads ahead travel only where they stand outside a transaction (after its COMMIT, or
    // with no transaction open): one that fails must not spoil a unit of work.
    if (!m_ahead.empty() && !(plain && severalStatements(sql)) &&
        (isCommit(sql) || (m_queue.empty() && PQtransactionStatus(m_conn) == PQTRANS_IDLE)))
        return runQueued(sql, values, true);
    if (m_queue.empty()) {
        const bool sent =
            plain ? PQsendQuery(m_conn, sql.constData()) == 1 : sendOne(m_conn, sql, values);
        return sent ? answerOfOne() : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    }
    // A script of several statements cannot go through the pipeline's extended protocol. The queue
    // is sent as its own pipeline and the script then as a simple query. The script is not sent if
    // the queue failed.
    if (plain && severalStatements(sql)) {
        // the queue first, then the script as it is
        PGresult* before = runQueued({}, {}, false);
        if (before && failedStatus(PQresultStatus(before)))
            return before;
        PQclear(before);
        return PQsendQuery(m_conn, sql.constData()) == 1
                   ? answerOfOne()
                   : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    }
    return runQueued(sql, values, false);
}

// Polls the socket until libpq holds a complete result. The first wait lasts until kSlowAnswerMs
// has passed in all, and then m_slow is called once; after that it waits in 1 s steps. It gives
// false when the socket is gone, poll fails for a reason other than EINTR, or input cannot be
// read. The caller's PQgetResult then reports the state.
bool PgDriver::awaitAnswer() const {
    QElapsedTimer waited;
    waited.start();
    bool said = false;
    while (PQisBusy(m_conn)) {
        const int socket = PQsocket(m_conn);
        if (socket < 0)
            return false;
        pollfd p{socket, POLLIN, 0};
        const int wait = said ? 1000 : qMax(0, kSlowAnswerMs - int(waited.elapsed()));
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0) {
            if (!said && waited.elapsed() >= kSlowAnswerMs) {
                said = true;
                if (m_slow)
                    m_slow();
            }
            continue;
        }
        if (ready > 0 && PQconsumeInput(m_conn) != 1)
            return false;
    }
    return true;
}

// Reads results until libpq gives null, as it requires before the next command. For a script of
// several statements the answer is the last result, or the first failure. A lost connection ends
// the loop.
PGresult* PgDriver::answerOfOne() const {
    PGresult* answer = nullptr;
    for (;;) {
        awaitAnswer();
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        if (answer && failedStatus(PQresultStatus(answer))) {
            PQclear(r); // the failure stays the answer
        } else {
            PQclear(answer);
            answer = r;
        }
        if (PQstatus(m_conn) != CONNECTION_OK)
            break;
    }
    return answer ? answer : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

// The queued statements and then this one (none when sql is empty) in one pipeline: all sent,
// one sync, then the answers read in order. The first failure is the batch's answer: the
// server skips what follows it up to the sync. Reads ahead follow, each with its own sync, so
// that one failing skips no other.
PGresult* PgDriver::runQueued(const QByteArray& sql, const QVariantList& values,
                              bool withAhead) const {
    std::vector<std::pair<QByteArray, QVariantList>> batch;
    // The swap empties the queue, so queued writes are sent at most once, whether or not this
    // batch succeeds.
    batch.swap(m_queue);
    if (!sql.isEmpty())
        batch.emplace_back(sql, values);
    // Statements before ownEnd are the caller's (queued writes, then sql), and those after are
    // reads ahead.
    const size_t ownEnd = batch.size();
    // after the statement, so that they read what it wrote; one the same as the statement
    // is the statement's answer
    std::vector<std::pair<QByteArray, QVariantList>> ahead;
    if (withAhead)
        ahead.swap(m_ahead);
    if (!sql.isEmpty())
        for (auto& read : ahead)
            if (!(read.first == sql && read.second == values))
                batch.push_back(std::move(read));
    if (PQenterPipelineMode(m_conn) != 1)
        return PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    size_t sent = 0, syncs = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!sendOne(m_conn, batch[i].first, batch[i].second))
            break;
        ++sent;
        // One sync follows the caller's statements and one follows each read ahead, so a failing
        // read skips only itself. Example: 2 writes, the statement and 2 reads make ownEnd 3, with
        // syncs after indices 2, 3 and 4.
        if (i + 1 >= ownEnd) {
            if (PQpipelineSync(m_conn) != 1)
                break;
            ++syncs;
        }
    }
    // reads a sync's own answer
    const auto syncAnswer = [this] {
        // Results other than the sync marker are freed, and at most four results are read, so the
        // loop ends on a lost or idle connection.
        for (int guard = 0; guard < 4 && PQstatus(m_conn) == CONNECTION_OK; ++guard) {
            awaitAnswer();
            PGresult* r = PQgetResult(m_conn);
            if (!r)
                continue;
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                return;
        }
    };
    PGresult* answer = nullptr; // the first failure, else the last statement's result
    std::vector<Answered> answered;
    // If the caller's own statements or their sync could not all be sent, the batch fails as a
    // whole.
    if (sent < ownEnd || syncs == 0) {
        answer = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    } else {
        for (size_t i = 0; i < sent; ++i) {
            awaitAnswer();
            PGresult* r = PQgetResult(m_conn);
            if (!r) { // the link went: no more answers will come
                if (!answer)
                    answer = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
                break;
            }
            // a statement's answer ends with a null
            for (;;) {
                awaitAnswer();
                PGresult* more = PQgetResult(m_conn);
                if (!more)
                    break;
                PQclear(more);
            }
            const ExecStatusType s = PQresultStatus(r);
            if (i >= ownEnd) {
                // a read ahead: kept for when it is asked for
                if (s == PGRES_TUPLES_OK)
                    answered.push_back(Answered{batch[i].first, batch[i].second, r});
                else
                    PQclear(r);
            } else if (answer && failedStatus(PQresultStatus(answer))) {
                PQclear(r); // after a failure: skipped ones
            } else if (s == PGRES_PIPELINE_ABORTED || failedStatus(s) || i + 1 == ownEnd) {
                PQclear(answer);
                answer = r;
            } else {
                PQclear(r);
            }
            // A sync's answer comes between one group's results and the next group's, so it is
            // read before moving on.
            if (i + 1 >= ownEnd && i < ownEnd + syncs - 1)
                syncAnswer();
        }
    }
    if (PQexitPipelineMode(m_conn) != 1 && PQstatus(m_conn) == CONNECTION_OK) {
        // answers left unread: the connection cannot be trusted for the next statement
        PQclear(answer);
        answer = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    }
    if (!answer)
        answer = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    // what was read after a failed statement is not what the caller expects to find
    for (Answered& a : answered) {
        if (failedStatus(PQresultStatus(answer)))
            PQclear(a.result);
        else
            m_answered.push_back(a);
    }
    return answer;
}

QSqlResult* PgDriver::createResult() const {
    // Each query gets its own PgResult, which reaches the connection through this driver.
    return new PgResult(this);
}

QVariant PgDriver::handle() const {
    // Gives the PGconn* under the metatype declared above; it is null when closed.
    return QVariant::fromValue(m_conn);
}

QSqlError PgDriver::makeError(const QString& driverText, const PGresult* r) const {
    // The result's message comes first, then the connection's. The SQLSTATE becomes the native
    // error code. A lost link reports a connection error, so callers can tell it apart from a
    // statement that failed.
    QString text = r ? QString::fromUtf8(PQresultErrorMessage(r)) : QString();
    if (text.isEmpty() && m_conn)
        text = QString::fromUtf8(PQerrorMessage(m_conn));
    const QString code =
        r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    return QSqlError(driverText, text.trimmed(),
                     lost ? QSqlError::ConnectionError : QSqlError::StatementError, code);
}

bool PgDriver::control(const char* sql, const QString& what) {
    if (!m_conn)
        return false;
    // Transaction commands run directly with PQexec, outside run(), the queue and reads ahead.
    PGresult* r = PQexec(m_conn, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // a COMMIT of a transaction that had failed answers ROLLBACK
    const bool rolledBack =
        ok && qstrcmp(sql, "COMMIT") == 0 && qstrcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    if (!ok || rolledBack)
        setLastError(makeError(what, rolledBack ? nullptr : r));
    PQclear(r);
    return ok && !rolledBack;
}

bool PgDriver::beginTransaction() {
    return control("BEGIN", QStringLiteral("Could not begin transaction"));
}
bool PgDriver::commitTransaction() {
    return control("COMMIT", QStringLiteral("Could not commit transaction"));
}
bool PgDriver::rollbackTransaction() {
    return control("ROLLBACK", QStringLiteral("Could not rollback transaction"));
}

namespace {
// Rows of a catalogue query with text values, or an empty list.
QList<QStringList> catalogue(PGconn* conn, const char* sql, const QList<QByteArray>& args = {}) {
    // Arguments go as untyped text and every value comes back as text. A NULL is an empty text,
    // and a failed query gives an empty list with no error kept.
    QList<QStringList> rows;
    if (!conn)
        return rows;
    std::vector<const char*> values;
    for (const QByteArray& a : args)
        values.push_back(a.constData());
    PGresult* r =
        PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList row;
            for (int c = 0; c < PQnfields(r); ++c)
                row << QString::fromUtf8(PQgetvalue(r, i, c));
            rows << row;
        }
    PQclear(r);
    return rows;
}
} // namespace

QStringList PgDriver::tables(QSql::TableType type) const {
    QStringList kinds;
    // pg_class relkinds: 'r' is an ordinary table, 'p' a partitioned table, 'v' a view and 'm' a
    // materialized view.
    if (type & QSql::Tables)
        kinds << QStringLiteral("'r'") << QStringLiteral("'p'");
    if (type & QSql::Views)
        kinds << QStringLiteral("'v'") << QStringLiteral("'m'");
    QStringList names;
    if (!kinds.isEmpty()) {
        // A name visible on the search path is given bare; any other is qualified with its schema,
        // as in "schema.table".
        const QByteArray sql =
            QStringLiteral("SELECT CASE WHEN pg_table_is_visible(c.oid) THEN c.relname ELSE "
                           "n.nspname || '.' || c.relname END "
                           "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                           "c.relkind IN (%1) "
                           "AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND "
                           "n.nspname NOT LIKE 'pg_toast%' "
                           "ORDER BY 1")
                .arg(kinds.join(QLatin1Char(',')))
                .toUtf8();
        for (const QStringList& row : catalogue(m_conn, sql.constData()))
            names << row.value(0);
    }
    if (type & QSql::SystemTables)
        for (const QStringList& row :
             catalogue(m_conn, "SELECT relname FROM pg_class WHERE relkind = 'r' AND relnamespace "
                               "= 'pg_catalog'::regnamespace "
                               "ORDER BY 1"))
            names << row.value(0);
    return names;
}

QSqlIndex PgDriver::primaryIndex(const QString& tableName) const {
    // a table's key is the schema's: asked once a connection
    if (const auto it = m_keys.constFind(tableName); it != m_keys.constEnd())
        return *it;
    // to_regclass gives NULL for an unknown table, so the query finds no rows instead of failing.
    // The columns come in their order within the key, and the index name is taken from the first
    // row.
    const QList<QStringList> rows =
        catalogue(m_conn,
                  "SELECT a.attname, a.atttypid, ic.relname FROM pg_index i JOIN pg_class ic ON "
                  "ic.oid = i.indexrelid "
                  "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                  "WHERE i.indrelid = to_regclass($1) AND i.indisprimary "
                  "ORDER BY array_position(i.indkey::int2[], a.attnum)",
                  {tableName.toUtf8()});
    QSqlIndex index(tableName, rows.isEmpty() ? QString() : rows.first().value(2));
    for (const QStringList& row : rows)
        index.append(
            QSqlField(row.value(0), QMetaType(qtType(Oid(row.value(1).toUInt()))), tableName));
    // Only a found key is cached per connection; close() clears the cache.
    if (!index.isEmpty()) // a table not made yet may be made later
        m_keys.insert(tableName, index);
    return index;
}

QSqlRecord PgDriver::record(const QString& tableName) const {
    QSqlRecord r;
    // Each visible column in its table order, with system and dropped columns skipped. An unknown
    // table gives an empty record.
    for (const QStringList& row :
         catalogue(m_conn,
                   "SELECT attname, atttypid FROM pg_attribute WHERE attrelid = to_regclass($1) "
                   "AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
                   {tableName.toUtf8()}))
        r.append(QSqlField(row.value(0), QMetaType(qtType(Oid(row.value(1).toUInt()))), tableName));
    return r;
}

QString PgDriver::escapeIdentifier(const QString& identifier, IdentifierType) const {
    // Text already in double quotes is kept as it is. Otherwise each part between dots is quoted
    // with inner quotes doubled: s.My"T becomes "s"."My""T". A dot is always taken as a schema
    // separator.
    if (identifier.startsWith(QLatin1Char('"')) && identifier.endsWith(QLatin1Char('"')) &&
        identifier.size() > 1)
        return identifier;
    QStringList parts = identifier.split(QLatin1Char('.'));
    for (QString& p : parts)
        p = QLatin1Char('"') + QString(p).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
            QLatin1Char('"');
    return parts.join(QLatin1Char('.'));
}

QSqlDatabase addServerDatabase(const QString& connectionName) {
    // Registers a new PgDriver under the connection name; the QSqlDatabase takes the driver as its
    // own.
    return QSqlDatabase::addDatabase(new PgDriver(), connectionName);
}

} // namespace freight
