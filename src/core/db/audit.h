#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>

#include "core/auth/rights.h"
#include "core/db/database.h"
#include "core/auth/session.h"
#include "core/db/schema.h"

namespace freight {

class Database;

// The trail of changes: every unit of work that creates, changes or deletes a document or a
// master record writes, inside the same transaction, who did it, when, at which station, in
// which window, on which table and key, what was done and each changed field's old and new
// value. The program only ever adds to it.
namespace audit {

namespace action {
inline const QString Create = QStringLiteral("新增");
inline const QString Change = QStringLiteral("修改");
inline const QString Delete = QStringLiteral("删除");
inline const QString Process = QStringLiteral("处理");
inline const QString Depart = QStringLiteral("起运");
inline const QString Complete = QStringLiteral("完成");
// the receiving station's steps
inline const QString Arrive = QStringLiteral("到货确认");
inline const QString Notify = QStringLiteral("到货通知");
inline const QString HandOver = QStringLiteral("交付");
inline const QString Collect = QStringLiteral("收款");
inline const QString Password = QStringLiteral("修改密码");
} // namespace action

struct FieldChange {
    QString field;
    QVariant before, after;
};

// A row as stored now (empty when there is none).
QSqlRecord readRow(Database& db, const QString& table, const QString& keyColumn,
                   const QVariant& key);
// The fields whose values differ; a missing record counts as all fields empty.
QList<FieldChange> changes(const QSqlRecord& before, const QSqlRecord& after);
// "字段: 旧 → 新" a line each.
QString changesText(const QList<FieldChange>& changes);

// A record and its lines as stored now, as one text: taken when a record is loaded for
// editing and compared when it is saved, so that another clerk's save in between is noticed
// rather than overwritten. On a server the record's row is locked first (inside the unit).
QString storedText(Database& db, const QString& table, const QString& keyColumn,
                   const QVariant& key, const QString& linesTable = {},
                   const QString& linesOrder = {});

// A record and its lines as stored, kept as rows: their text (as storedText gives it) is made
// only when it is compared, which most saved drafts never are.
class Stored {
public:
    Stored() = default;
    Stored(QSqlRecord row, QList<QSqlRecord> lines)
        : m_row(std::move(row)), m_lines(std::move(lines)) {}
    QString text() const;
    // The lines as read, every column: for whoever needs them besides the trail.
    const QList<QSqlRecord>& lines() const { return m_lines; }

private:
    QSqlRecord m_row;
    QList<QSqlRecord> m_lines;
};
// The columns of the tables the day's work writes with a trail, learnt once a connection:
// read ahead with the login's own statement, then taken, so that no save asks for them.
QList<Database::Read> shapeReads();
void learnShapes(Database& db);
// The statements storedRows reads with outside a unit of work, to read them ahead.
QList<Database::Read> storedReads(const QString& table, const QString& keyColumn,
                                  const QVariant& key, const QString& linesTable = {},
                                  const QString& linesOrder = {});
// storedText's record, as rows.
Stored storedRows(Database& db, const QString& table, const QString& keyColumn, const QVariant& key,
                  const QString& linesTable = {}, const QString& linesOrder = {});

// The log's condition for a number as typed in its search: "25" is record 25 of any table;
// "NO.25" is the note or bill printed as NO.25, never job ticket 25 or another record that
// happens to have that key. Empty when nothing was typed.
struct KeySearch {
    QString condition; // "record_key = ? AND …", over the log's own columns
    QVariantList binds;
};
KeySearch keySearch(const QString& typed);

// The trail's row of a change: the session's person, station and window.
bool write(Database& db, const Session& session, const QString& table, const QVariant& key,
           const QString& action, const QList<FieldChange>& changes, QString* error);

// A row watched through a write in a unit of work: read before it, read again after, and
// its changes written to the trail.
class RowWatch {
public:
    RowWatch(Database& db, const Session& session, QString table, QString keyColumn,
             const QVariant& key = {});
    // The key of a row that did not exist before (known once it is inserted).
    void setKey(const QVariant& key) { m_key = key; }
    // Also watches the row's lines in another table (by the column holding this row's key),
    // each line told by the given columns; changed lines show as one change of that table.
    // With storedOrder (the order storedText reads the lines in) the watch also gives the
    // record's stored text, before and after, from the reads it makes anyway.
    void watchLines(const QString& table, const QString& ownerColumn, const QStringList& columns,
                    const QString& storedOrder = {});
    // The row as the write left it, from the values the write sent (columns as the statement
    // names them, values as bound), so that finish() reads nothing back: the save knows what
    // it wrote. Columns in keepIfNull were written as COALESCE(?, column), so a null there left
    // the stored value as it was.
    void wrote(const QStringList& columns, const QVariantList& values,
               const QStringList& keepIfNull = {});
    // The lines as the write left them: each the values of columns, in the order the lines
    // are stored in (the order given to watchLines).
    void wroteLines(const QStringList& columns, const QList<QVariantList>& lines);
    // The lines as read before the write.
    const QList<QSqlRecord>& linesBefore() const { return m_linesBefore; }
    // Writes the trail's row; an unchanged row writes nothing unless always is set.
    bool finish(const QString& action, QString* error, bool always = false);
    // The record and its lines as storedText gives them (lines watched with storedOrder): as
    // read before the write (on a server the row read locked, inside the unit), and as
    // finish() read them after it.
    // A save compares the first with what it loaded and keeps the second, instead of
    // reading the record twice more.
    QString storedBefore() const;
    QString storedAfter() const;
    Stored storedAfterRows() const { return Stored(m_after, m_linesAfter); }

private:
    Database& m_db;
    Session m_session;
    QString m_table, m_keyColumn;
    QVariant m_key;
    QSqlRecord m_before;
    QSqlRecord m_after;
    QString m_linesTable, m_linesOwner, m_linesOrder;
    QStringList m_lineColumns;
    QList<QSqlRecord> m_linesBefore, m_linesAfter;
    bool m_afterKnown = false, m_linesAfterKnown = false;
    QList<QSqlRecord> readLines() const;
    // What the engine keeps of a value written to a column of the given kind.
    QVariant asStored(ValueKind kind, const QVariant& v) const;
    QString linesText(const QList<QSqlRecord>& lines) const;
};

// One write of a record as a unit of work with its row in the trail, done only by one with
// the right to. key gives the record's key, read before the write and again after it (a new
// record's key is known only then).
bool recordedWrite(Database& db, const Session& session, Right right, const QString& table,
                   const QString& keyColumn, const std::function<QVariant()>& key,
                   const QString& action, const std::function<bool(QString*)>& write,
                   QString* error);

} // namespace audit
} // namespace freight
