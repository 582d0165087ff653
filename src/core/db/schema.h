#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace freight {

class Database;

// The kinds of value a field holds; the dialect maps each to a column type.
enum class ValueKind { Integer, Decimal, Text, Date, YesNo, Flag };

struct FieldDef {
    QString name;
    ValueKind kind;
};

struct IndexDef {
    QString name;
    QStringList fields;
    bool unique = false;
    // Came with a later version: created at start in a database that lacks it.
    bool addedLater = false;
};

struct TableDef {
    QString name;
    QList<FieldDef> fields;
    QString primaryKey; // empty: the table has no key of its own
    QList<IndexDef> indexes;
    bool generatedKey = false; // the engine numbers the key of each new row
    // Came with a later version: an older database may lack the table, which is then
    // created at start (tables are added, never altered).
    bool addedLater = false;
};

namespace schema {

// Every table the program works on, with its fields in order.
const QList<TableDef>& tables();
const TableDef* findTable(const QString& name); // compared without regard to case

// The four tables numbered through bhzt; each has one counter row starting at 1.
QStringList bhztCounterTables();

// Creates every table, index and counter row in one transaction. Meant for a database that
// holds no tables yet; returns false with the reason in *error.
bool create(Database& db, QString* error = nullptr);

// Creates the tables added in later versions that this database lacks, and the indexes added
// later to tables it has; *created names the tables.
bool createMissing(Database& db, QStringList* created, QString* error = nullptr);

// True when the database holds no table at all (a new file or an empty server database).
bool isEmpty(Database& db);

} // namespace schema
} // namespace freight
