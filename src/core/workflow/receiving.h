#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

#include "core/auth/session.h"
#include "core/money/collections.h"
#include "core/workflow/road.h"

namespace freight {

class AppSettings;
class Database;

// The receiving station's half of the road: a truck's arrival checked note by note (or piece
// by piece with the labels' scanner), the differences kept as exceptions until they are
// settled, the consignee told, and the goods handed over against a signature.
//
// Statuses written: 确认到货 moves the bill to "已完成" and its tickets and notes to "已到达"
// (what 完成 writes); the last handover of a note moves the note and its ticket to "已完成".
namespace receiving {

// The words of an exception: what was found, whether it is settled and how.
namespace kind {
inline const QString Short = QStringLiteral("短少");
inline const QString Surplus = QStringLiteral("多出");
inline const QString Damaged = QStringLiteral("破损");
inline const QString WrongPlace = QStringLiteral("错发");
inline const QString Refused = QStringLiteral("拒收");
inline QStringList all() {
    return {Short, Surplus, Damaged, WrongPlace, Refused};
}
} // namespace kind
inline const QString Open = QStringLiteral("未结");
inline const QString Closed = QStringLiteral("已结");
namespace outcome {
inline const QString Found = QStringLiteral("找到");
inline const QString Returned = QStringLiteral("退回");
inline const QString Compensated = QStringLiteral("赔偿");
inline const QString WrittenOff = QStringLiteral("核销");
inline QStringList all() {
    return {Found, Returned, Compensated, WrittenOff};
}
} // namespace outcome
inline const QString Pickup = QStringLiteral("提货");
inline const QString Delivery = QStringLiteral("送货");

// The place of this station, where its arrivals come to (empty when no station is set).
QString ownPlace(Database& db);

// The bills on their way to a place ("已起运"), newest first.
road::ListQuery arrivalList(Database& db, const QString& place);

// One note on an arriving bill, as the clerk checks it.
struct NoteCheck {
    qint64 noteId = 0;
    qint64 ticketId = 0;
    QString consignee, phone;
    int expected = 0;  // the note's pieces
    int received = 0;  // counted off the truck
    int damaged = 0;   // of those, broken
    QSet<int> scanned; // the pieces ticked by the scanner
    QString remark;
};

// A bill's arrival being checked, held by the window until 确认到货.
class ArrivalCheck {
public:
    static std::optional<ArrivalCheck> load(Database& db, int billId, QString* error = nullptr);

    int billId() const { return m_billId; }
    QString billPlace() const { return m_place; }
    const QList<NoteCheck>& notes() const { return m_notes; }
    int indexOf(qint64 noteId) const;

    // A scanned piece label: ticks the piece and says which note it was ticked on (its index),
    // or refuses with the reason in *message (a second scan, a piece of another bill, a code
    // that matches nothing). *message also carries the good news ("托运单 NO.3 第 2 件，已点 2/3
    // 件").
    std::optional<int> scan(Database& db, const QString& code, QString* message);
    // Counts typed per note; a typed count replaces what the scanner ticked.
    void setReceived(int index, int count);
    void setDamaged(int index, int count);
    void setRemark(int index, const QString& remark);

    // The differences to be recorded, one text per note that has any ("短少 1 件，破损 1 件").
    QString differences(int index) const;
    bool anyDifference() const;

    // Records the arrival in one unit of work: the bill "已完成" at the given moment with who
    // checked it, its tickets and notes "已到达", a line per note with what was counted, and an
    // open exception per difference. A bill someone else confirmed or completed first is
    // refused, naming who and when; nothing is written then.
    bool confirm(Database& db, const Session& session, const QDateTime& arrivedAt,
                 QString* error = nullptr);

private:
    int m_billId = 0;
    QString m_place;
    QList<NoteCheck> m_notes;
    QSet<qint64> m_scanned; // notes with a piece scanned
    QSet<qint64> m_typed;   // notes whose count was typed
};

// ---- exceptions ----
struct Exception {
    qint64 id = 0;
    qint64 noteId = 0;
    int billId = 0;
    int piece = 0; // 0: not one scanned piece
    QString kind;
    int quantity = 1;
    QString remark;
};
// Raises an exception by hand (from the pickup window); its number.
std::optional<qint64> raiseException(Database& db, const Session& session, const Exception& e,
                                     QString* error = nullptr);
// Settles an open exception: how it ended, the amount paid where it was compensated, a remark.
bool closeException(Database& db, const Session& session, qint64 exceptionId,
                    const QString& howEnded, const QString& amount, const QString& remark,
                    QString* error = nullptr);
// The exceptions of a place, open ones or closed ones or all (state empty), newest first.
road::ListQuery exceptionList(Database& db, const QString& place, const QString& state);
// The open exceptions of a note, as lines of text for the pickup window.
QStringList openExceptions(Database& db, qint64 noteId);

// ---- notice to the consignee ----
// How far back the notice list and the pickup search look (notes handed in since then): an
// arrived note older than that is long gone, whatever its status says.
constexpr int kArrivalDays = 180;
// The arrived notes of a place not yet handed over in full, oldest arrival first, with when
// each arrived, when the consignee was last told, and the freight still to collect.
road::ListQuery noticeList(Database& db, const QString& place);
// The consignee was told (now unless given).
bool markNotified(Database& db, const Session& session, qint64 noteId, const QDateTime& at = {},
                  QString* error = nullptr);
// Days a note may wait after its arrival before the notice list marks it ([Delivery] NoticeDays,
// 3 unless set).
int noticeDays(const AppSettings& settings);

// ---- pickup or delivery ----
// A Chinese resident ID number: 18 characters with its check digit (or the old 15 digits),
// with a real date of birth. Empty when it is one, else the reason.
QString idNumberProblem(const QString& text);

// The notes a search finds: a note's number, a scanned piece, or the consignee's phone or
// name (at most 50, newest first, of the last kArrivalDays), arrived at the place and not yet
// handed over in full.
QList<qint64> findForHandover(Database& db, const QString& place, const QString& text);

struct Handover {
    qint64 noteId = 0;
    QString mode = Pickup; // 提货 at the station, or 送货 with a driver
    QString driver;
    QString signer;
    QString signerId;
    int pieces = 0;
    QDateTime at;
    QString remark;
    // what the consignee pays now (freight of a 货到付 note, 代收货款), and why less than is
    // due is let go when this handover completes the note
    QList<money::Payment> payments;
    QString shortfallReason;
};
// A note's pieces at the receiving end.
struct PieceCount {
    int total = 0;   // the note's pieces
    int arrived = 0; // counted off the truck (all of them where the bill was only 完成'd)
    int found = 0;   // short at arrival, found since (exceptions closed as 找到)
    int lost = 0;    // short at arrival and settled otherwise (赔偿, 核销, 退回)
    int handed = 0;  // handed over so far
    // what can be handed over now: what is here, less what went already
    int toHandOver() const { return qMax(0, qMin(total, arrived + found) - handed); }
};
PieceCount pieceCount(Database& db, qint64 noteId);
// The pieces of a note that can be handed over now (pieceCount().toHandOver()).
int remainingPieces(Database& db, qint64 noteId);
// Whether a note was handed over at least once (it has a receipt to print).
bool handedOverAny(Database& db, qint64 noteId);
// Records a handover in one unit of work with what was paid (money::collect); the last one
// (nothing remains) moves the note and its ticket to "已完成". Refused with the reason, nothing
// stored: a note not arrived or already handed over in full, more pieces than remain, no signer, a
// bad ID number, 送货 without a driver. Its number, or nullopt.
std::optional<qint64> handOver(Database& db, const Session& session, const Handover& h,
                               QString* error = nullptr);

// ---- the road of a note ----
struct RoadStep {
    QDateTime at;
    QString what;
    int piece = 0;          // the one piece an exception is about (0: the note as a whole)
    bool exception = false; // a difference found or settled, not a step of the goods
};
// Entered, processed, loaded, departed, arrived (who checked, differences), notified, handed
// over (who signed), in the order they happened.
QList<RoadStep> roadOf(Database& db, qint64 noteId);

// ---- arrivals per day ----
struct ArrivalDay {
    QDate day;
    int bills = 0, expected = 0, received = 0, different = 0;
};
QList<ArrivalDay> arrivalsPerDay(Database& db, const QString& place, const QDate& from,
                                 const QDate& to);

} // namespace receiving
} // namespace freight
