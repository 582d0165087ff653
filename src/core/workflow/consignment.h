#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "core/auth/session.h"
#include "core/db/audit.h"
#include "core/db/draft_saves.h"
#include "core/db/paged_list.h"

namespace freight {

class Database;

// Consignment note entry: the rules and statements behind the entry window.
namespace consignment {

// The header of a note as typed; numbers are kept as the texts the user typed.
// Members are named by what they hold; the column each one is stored in is in the save's
// column list (an accident of the stored format: the weight goes to the column "freight").
struct NoteHeader {
    QString sendName, sendTel, receAddr, receName, receTel, step, payType, receUnit;
    QDateTime isDate, receDate;
    // 保价金额, 保价费, 重量, 体积, 总件数, 总运费, 预收运费, 未付运费
    QString insuredValue, insuranceFee, weight, volume, pieces, totalFreight, prepaidFreight,
        unpaidFreight;
    // the price of the goods to collect from the consignee for the shipper, and the shipper's
    // fee for it (代收货款, 手续费); empty: none
    QString cod, codFee;
    // Who typed the note; a new note records it with the time of its save (制单人, 制单日期).
    QString maker;
};

// One goods line as typed; members named by what they hold, as in NoteHeader.
struct GoodsLine {
    QString name, unit, character;
    int storday = 0;
    QString amount, weight, volume, insuredValue;
};

// The field a check refers to, so the window can put the focus there.
enum class Field {
    None,
    SendName,
    SendTel,
    ReceAddr,
    ReceName,
    ReceTel,
    Step,
    PayType,
    ReceUnit,
    TotalAmount,
    TatlFund,
    BeforFund,
    ResultFund,
    GoodsName,
    Unit,
    Character,
    Amount,
    IsDate,
    ReceDate,
    Cod,
    CodFee,
    // the header's amounts beside those above, and a goods line's
    InsuredValue,
    InsuranceFee,
    Weight,
    Volume,
    LineWeight,
    LineVolume,
    LineInsuredValue
};

// A check's outcome: the first failure's message and the field to put the focus in (None when
// the failure is about no one field, such as a note without goods lines).
struct Check {
    Field field = Field::None;
    QString message;
    bool ok() const { return message.isEmpty(); }
};

// The place of the current station, or nullopt when no station is marked current.
// The station this program works for: on a shared server the one system.ini names
// ([Station] Name), since every installation there has its own; otherwise (the embedded file,
// or a server with one station and no name set) the station marked 是 (is_now).
struct Station {
    QString name, place, tel;
};
// The statement currentStation reads with, to read it ahead.
Database::Read stationRead(Database& db);
std::optional<Station> currentStation(Database& db);
std::optional<QString> currentStationPlace(Database& db);
// The stations to choose from (their names, in number order).
QStringList stationNames(Database& db);
// The receiving places that job tickets go to, in order, one index step per place rather
// than a pass over every ticket.
QStringList ticketPlaces(Database& db);
// On a shared server whose installations name their stations, the condition that keeps a
// list to this installation's own documents (" AND <column> = ?" and its value); nothing
// otherwise.
void ownDocumentsOnly(Database& db, QString& sql, QVariantList& binds,
                      const QString& column = QStringLiteral("Send_addr"));

// The note list: notes of a status handled from a day on, of one receiving place unless
// place is empty (all places).
// A list: its statement in order (sql), and the same rows without ORDER BY (rows) with the
// order as keys, for reading it a page at a time.
struct ListQuery {
    QString sql;
    QVariantList binds;
    QString rows;
    QList<OrderKey> order;
};
ListQuery noteList(Database& db, const QString& status, const QDate& from, const QString& place);

// The twelve header checks, in order; the first empty field fails.
Check checkNote(const NoteHeader& h);
// The telephones typed (either may be empty here): number characters, with digits among them.
Check checkPhones(const NoteHeader& h);
// The same for one telephone: empty when it is fine or empty.
QString phoneProblem(const QString& tel);
// The checks of a goods line as 保存 and 修改 run them, in order: name, unit, kind, then the
// count (a whole number above zero, pieceCountProblem, with the field's message), and the
// amounts' number format (weight, volume, insured value).
Check checkLine(const GoodsLine& line);
// The number format of the header's amounts as 确定 checks them again (a field may never have
// been left): both telephones, then the insured value, fee, weight, volume, pieces and the
// three freights.
Check checkAmounts(const NoteHeader& h);
// "预计收货时间小能大于办理时间!" when the receiving day is before the handling day; empty
// otherwise. Entry only says so: such a note may still be stored.
QString receDateProblem(const QDateTime& isDate, const QDateTime& receDate);

// The statuses under which a listed note may be edited (every one but 已处理: its ticket is on
// its way) and deleted (未处理 only).
bool canEdit(const QString& status);
bool canDelete(const QString& status);

// A line as 保存 stores it: an empty weight, volume or insured value is 0.
GoodsLine withZeros(GoodsLine line);
// A line as 修改 stores it over the clicked one: for a count typed (other than 0) an empty
// weight, volume or insured value is the clicked line's share for that count; then withZeros.
GoodsLine modifiedLine(GoodsLine typed, const GoodsLine& clicked);
// A line picked from the goods catalogue, with its count typed: the weight, volume and insured
// value for that count from the catalogue's per-piece figures, each where it can be worked out.
GoodsLine scaledLine(GoodsLine line, const QVariant& perWeight, const QVariant& perVolume,
                     const QVariant& perPrice);

// The lists the entry chooses from, and the goods lookup; the lookup's columns in the order of
// CatalogueColumn.
QString placesQuery();
QString unitsQuery();
QString goodsTypesQuery();
QString catalogueQuery();
enum CatalogueColumn {
    CatalogueId,
    CatalogueName,
    CatalogueType,
    CatalogueUnit,
    CataloguePrice,
    CatalogueWeight,
    CatalogueVolume,
    CatalogueKeepDays
};

// The longest text a typed field of a note or goods line takes, in characters (0: the field
// is a number or a date, bounded by its own check). Entry and the import share these.
int maxLength(Field f);
// The field's caption as entry labels it ("发货人").
QString fieldCaption(Field f);
// "发货人不能超过 50 个字!" when the text is longer than its field takes; empty otherwise.
QString lengthProblem(Field f, const QString& text);
// The days a note's dates may fall on: from 2000-01-01 to a year after today. A year such as
// 0024 or 9999 is a typing slip, never a consignment.
QDate earliestDate();
QDate latestDate();
// "办理日期 0024-05-01 不在 2000-01-01 到 2027-12-13 之间!" for a date outside them; empty
// otherwise.
QString dateProblem(Field f, const QDate& day);
// What a note must never be stored with, whichever window or import forgot to check: a text
// longer than its field, a date outside the years above, a goods line whose count is not a
// whole number above zero, or a total of pieces that is not whole. NoteDraft::save refuses
// with this message.
Check checkLimits(const NoteHeader& h, const QList<GoodsLine>& lines);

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

// Statements for browsing. All values are bound.
int lineCount(Database& db, int noteId);

// The sums of a note's lines: pieces, weight, volume and insured value, as text.
struct Totals {
    QString amount, weight, volume, insuredValue;
};
Totals lineTotals(Database& db, int noteId);

// A goods line of a draft; lineId is 0 until the line is stored.
struct DraftLine {
    int lineId = 0;
    GoodsLine line;
};

// A note being entered or edited, with its goods lines, held by the window until 确定. It
// touches the database only in save(): one short unit of work that takes the numbers, writes
// the note and its lines, and commits, or writes nothing at all.
class NoteDraft {
public:
    NoteDraft() = default;
    // A new note. Its number is shown as the counter stands now; save() confirms it or, when
    // another clerk took it in the meantime, takes the next one.
    static std::optional<NoteDraft> create(Database& db, QString* error = nullptr);
    // A stored note with its stored lines, as shown under a status, to be edited.
    static NoteDraft load(Database& db, int noteId, const QString& shownStatus);
    // The statements load() reads with, to read them ahead.
    static QList<Database::Read> loadReads(int noteId);

    bool isNew() const { return m_new; }
    int noteId() const { return m_noteId; }
    const QList<DraftLine>& lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }

    // What 确定 checks before the note is stored, in order, with the first failure's message
    // and field: an edit of a note under a status that may not be edited, the header's
    // required fields and telephones (checkNote), the amounts (checkAmounts), the prepaid rule
    // and at least one goods line. save() refuses the same.
    Check check(const NoteHeader& h) const;

    void addLine(const GoodsLine& line);
    void replaceLine(int row, const GoodsLine& line);
    void removeLine(int row);
    Totals totals() const;

    // Stores the note (new with status 未处理; edited: back to 未处理) with exactly the lines
    // of the draft, after check() and checkLimits(); the unpaid freight stored is the total
    // less the prepaid, as entry shows it. On success the draft carries the stored numbers. On
    // failure nothing is written, the draft is as it was, and *error says why: an edited note that
    // another clerk processed or deleted since it was shown is refused, naming the note. A save
    // whose commit lost its answer, and that was found stored when the program asked again, or one
    // that could not be asked about (saved() false) is looked up first by the next save, so that a
    // note is never stored twice.
    bool save(Database& db, const Session& session, const NoteHeader& h, const QString& sendAddr,
              QString* error = nullptr);
    // The last save went in, but its answer was lost with the connection: found by its key.
    bool savedAfterLostAnswer() const { return m_landedAfterLoss; }

private:
    bool m_new = true;
    int m_noteId = 0;
    QString m_shownStatus;
    audit::Stored m_stored; // the note and its lines as stored when loaded
    QList<DraftLine> m_lines;
    // the key of this draft's next save
    QString m_key = draftSaves::newKey();
    // A save whose outcome could not be looked up, as it leaves the draft if it went in.
    struct Unsure {
        int noteId = 0;
        QList<DraftLine> lines;
        audit::Stored stored;
    };
    std::optional<Unsure> m_unsure;
    bool m_landedAfterLoss = false;
    void saved(const Unsure& s);
};

// Deletes a note with its goods lines while it is still under the status it was shown with,
// which must be one that may be deleted (canDelete).
bool deleteNote(Database& db, const Session& session, int noteId, const QString& shownStatus,
                QString* error = nullptr);

} // namespace consignment
} // namespace freight
