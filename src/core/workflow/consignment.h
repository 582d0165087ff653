#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

namespace freight {

class Database;

// Consignment note entry: the rules and statements behind the entry window.
namespace consignment {

// The header of a note as typed; numbers are kept as the texts the user typed.
struct NoteHeader {
    QString sendName, sendTel, receAddr, receName, receTel, step, payType, receUnit;
    QDateTime isDate, receDate;
    QString bjje, bj, freight, volume, totalAmount, tatlFund, beforFund, resultFund;
};

// One goods line as typed.
struct GoodsLine {
    QString name, unit, character;
    int storday = 0;
    QString amount, weight, volume, bjje;
};

// The field a check refers to, so the window can put the focus there.
enum class Field {
    None, SendName, SendTel, ReceAddr, ReceName, ReceTel, Step, PayType, ReceUnit, TotalAmount, TatlFund,
    BeforFund, ResultFund, GoodsName, Unit, Character, Amount
};

struct Check {
    Field field = Field::None;
    QString message;
    bool ok() const { return field == Field::None; }
};

// The place of the current station, or nullopt when no station is marked current.
std::optional<QString> currentStationPlace(Database& db);

// The note list: notes of a status handled from a day on, of one receiving place unless
// place is empty (all places).
struct ListQuery {
    QString sql;
    QVariantList binds;
};
ListQuery noteList(Database& db, const QString& status, const QDate& from, const QString& place);

// The twelve header checks, in order; the first empty field fails.
Check checkNote(const NoteHeader& h);
// The four checks of a goods line, in order.
Check checkLine(const GoodsLine& line);

// The prepaid rule: the unpaid freight as total - prepaid, or a failure when the prepaid
// amount is larger than the total. Both texts as typed; an empty total leaves it as it is.
struct Prepaid {
    bool ok = true;
    QString message;
    std::optional<QString> unpaid; // set when it was computed
};
Prepaid prepaidRule(const QString& total, const QString& prepaid);

// The amount for a count of pieces from a per-piece amount; empty when either is not a number.
QString scaledAmount(const QVariant& perPiece, const QString& count);
// A share of a clicked line's value for a new count of pieces; empty when it cannot be
// computed (no pieces on the clicked line).
QString proportionalAmount(const QString& count, double clickedValue, int clickedPieces);

// Numbering and statements. All values are bound.
std::optional<int> nextNoteId(Database& db, QString* error = nullptr);
// Writes a goods line with the next line number and raises the line counter; the new line
// id, or nullopt with the reason.
std::optional<int> addLine(Database& db, int noteId, const GoodsLine& line, QString* error = nullptr);
// Replaces a line under the same id; the counter is not raised.
bool replaceLine(Database& db, int noteId, int lineId, const GoodsLine& line, QString* error = nullptr);
bool deleteLine(Database& db, int lineId, QString* error = nullptr);
int lineCount(Database& db, int noteId);

// The sums of a note's lines: pieces, weight, volume and insured value, as text.
struct Totals {
    QString amount, weight, volume, bjje;
};
Totals lineTotals(Database& db, int noteId);

// Stores a new note with status 未处理 and raises the note counter.
bool insertNote(Database& db, int noteId, const NoteHeader& h, const QString& sendAddr, QString* error = nullptr);
// Stores an edited note; its status goes back to 未处理.
bool updateNote(Database& db, int noteId, const NoteHeader& h, QString* error = nullptr);
// Deletes a note with its goods lines.
bool deleteNote(Database& db, int noteId, QString* error = nullptr);

} // namespace consignment
} // namespace freight
