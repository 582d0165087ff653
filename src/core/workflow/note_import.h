#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/auth/session.h"
#include "core/reports/sheet_reader.h"
#include "core/reports/xlsx_export.h"

namespace freight {

class AppSettings;
class Database;

// Consignment notes from a shipper's spreadsheet: one row per goods line, the rows of one
// sender, receiver, day and (where the file has one) order number making one note. Every
// row is checked as 收货维护 checks what is typed; the notes whose rows are all good are
// written as if entered by hand (numbers at save, totals, status, the change log), each in
// its own unit of work.
namespace noteimport {

enum class Field {
    SendName,
    SendTel,
    ReceAddr,
    ReceName,
    ReceTel,
    ReceUnit,
    IsDate,
    ReceDate,
    OrderNo,
    Step,
    PayType,
    TatlFund,
    BeforFund,
    GoodsName,
    Unit,
    Character,
    Amount,
    Weight,
    Volume,
    Bjje,
    Cod,
};

struct FieldInfo {
    Field field;
    QString key;     // under [Import] in system.ini, where the chosen column is remembered
    QString caption; // as the window shows it
    bool required;
    QStringList titles; // column titles that mean this field, for the first guess
};
const QList<FieldInfo>& fields();
// Every title that means a field, for finding the row of titles in a file.
QStringList knownTitles();

// For each field, the column of the file (-1: none).
using Mapping = QHash<Field, int>;
// The columns remembered for these titles, else the titles that mean each field.
Mapping guessMapping(const QStringList& headers, const AppSettings* remembered);
void rememberMapping(AppSettings& settings, const QStringList& headers, const Mapping& mapping);
// The required fields no column was chosen for ("发货人、收货人").
QStringList missingFields(const Mapping& mapping);

// One note as the file gives it: its rows (indexes into the table).
struct Group {
    QList<int> rows;
    bool good = true;
    int noteId = 0; // once written
};

// The outcome of the checks: a problem text per row (empty: good), and the notes.
struct Plan {
    QStringList problems;
    QStringList remarks; // not errors: "新货品"
    QList<Group> notes;
    int goodNotes() const;
    int goodRows() const;
    int badRows() const;
};
Plan check(Database& db, const SheetTable& table, const Mapping& mapping);

// The rows with problems as a sheet to mend and import again: the file's titles and cells,
// each cell as the file held it (a number as a number, a date as a date, text as text), and
// the problem in a last column "错误".
GridExport errorSheet(const SheetTable& table, const Plan& plan);

struct Result {
    int notes = 0;
    int lines = 0;
    bool cancelled = false;
    QString error; // a save that failed: the import stopped there
};
// Writes the good notes not yet written, one unit of work each, sent from the station's
// place and made by maker. progress(done, total) returning false stops after the current
// note; what was written stays, and the plan remembers it (a second run writes nothing twice).
Result write(Database& db, const Session& session, const SheetTable& table, const Mapping& mapping,
             Plan& plan, const QString& sendAddr, const QString& maker,
             const std::function<bool(int, int)>& progress = {});

} // namespace noteimport
} // namespace freight
