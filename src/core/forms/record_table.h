#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include "core/auth/session.h"
#include "core/forms/field_code.h"

namespace freight {

class Database;

// The table behind a record form: what a record form's fields hold is checked, typed,
// numbered and written here, in one unit of work with its row in the trail of changes. The
// window only reads its controls into fields and shows what the table refused.
namespace forms {

// Where a field's value comes from: the kind of control bound to it.
enum class Source { Edit, FindEdit, Memo, DatePicker, Combo, DbCombo };

// One control bound to a field of the record, as the window read it.
struct Field {
    QString name;    // the column, trimmed
    QString caption; // the label's caption (or the column's name), for messages
    Source source = Source::Edit;
    int code = 0;        // an edit's field code
    QString text;        // as typed (edits, memos, combo boxes, a database combo's text)
    QVariant value;      // a date picker's date and time, a database combo's chosen value
    QString shownNumber; // a key edit: the number it showed at 增加, empty when none
};

struct Refusal {
    static constexpr int kLines = -2; // the refusal is about the record's lines
    int field = -1;                   // the index of the field the refusal is about
    QString message;
    bool ok() const { return message.isEmpty(); }
};

// The lines of a master/detail record in their own table, tied to the record by order_id.
struct Lines {
    QString table;           // one of the program's own table names
    QString owner;           // the record's order_id
    QList<QSqlRecord> rows;  // as the lines' scratch list holds them
    bool writeRecord = true; // false: only the lines are written, the record's row is not
};

// What a save did.
struct Saved {
    QVariant key;                // the key of the row written, as it was before the write
    QVariant written;            // the key column's value as written, invalid when not written
    QHash<QString, int> numbers; // the numbers taken for new rows, by column (as named)
};

class RecordTable {
public:
    // mainSql: the form's list of rows ("select * from " a table, with its own values); the
    // table written is the one it reads from. masterDetail: every edit must be filled and the
    // key is left to the database to tell apart.
    RecordTable(Database& db, const QString& mainSql, const QVariantList& mainBinds = {},
                bool masterDetail = false);

    // The table named after FROM, as written there.
    QString table() const { return m_table; }
    // The table's own key where it has a single one, else the list's first column.
    QString keyColumn() const;
    // The table's single-column key; empty when it has none.
    QString tableKey() const;
    // The columns of the list as read; the first read of them asks the database.
    QSqlRecord shape() const;
    void setShape(const QSqlRecord& shape) { m_shape = shape; }

    // The value a field stores: numbers as numbers (an empty one as null), dates in the
    // stored form, a database combo's value (an integer column's as an integer).
    QVariant value(const Field& field) const;

    // The checks of a save, field by field in the list's column order: a required field
    // empty, a number or date column holding other text, a key already used by a new row;
    // then the table's own rules. editedKey is invalid for a new row.
    Refusal check(const QList<Field>& fields, const QVariant& editedKey) const;

    // The number a key column shows for a new row; the save takes the number for real.
    std::optional<int> previewNumber(const QString& column) const;

    // Writes the record (and its lines) in one unit of work with its row in the trail: only
    // one with the right to keep master data. First the checks of check() (and a record
    // with lines needs one), whether or not the caller made them: a refusal comes back in
    // *refusal and *error and nothing is written. A new row's key edit left as shown takes
    // the number the counter gives now; every key edit raises its counter. The table's own
    // rules run again inside the unit (another clerk may have saved meanwhile). Nothing is
    // written when anything fails; false with the reason (empty when the engine gave none).
    bool save(const Session& session, const QList<Field>& fields, const QVariant& editedKey,
              Saved* saved, QString* error, const Lines* lines = nullptr,
              Refusal* refusal = nullptr);

    // Deletes the row of the key (and the lines of owner) in one unit with its trail. False
    // when it was gone already or a rule keeps it.
    bool remove(const Session& session, const QVariant& key, QString* error,
                const Lines* lines = nullptr);

    // The rows the list holds, counted by the database.
    int countRows() const;

private:
    bool writeRow(const Session& session, const QList<Field>& fields, const QVariant& editedKey,
                  Saved* saved, QString* error);
    QVariant valueOf(const QList<Field>& fields, const QString& column) const;
    QVariantHash values(const QList<Field>& fields) const;
    bool keyUsed(const QString& column, const QString& text) const;

    Database& m_db;
    QString m_mainSql;
    QVariantList m_mainBinds;
    bool m_masterDetail;
    QString m_table;
    mutable QSqlRecord m_shape;
};

// Empties the scratch lines a new master/detail record starts from.
bool clearScratchLines(Database& db);

} // namespace forms
} // namespace freight
