#pragma once

#include "core/auth/session.h"
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/db/database.h"

namespace freight {

class AppSettings;
class Database;

// The money that goes with the goods: the freight of 货到付 notes and the price of the goods
// the shipper asks to be collected (代收货款), taken from the consignee at the handover,
// closed each day by each clerk (日结), confirmed by 财务, remitted to the sending station and
// paid out to the shipper less the fee.
//
// Every amount is kept in whole fen (an integer): sums are exact on either engine.
namespace money {

// "12.3" → 1230. Refused (nullopt, the reason in *error naming what): not a number, below
// zero, more than two decimals, or absurdly large.
std::optional<qint64> parseFen(const QString& text, const QString& what, QString* error = nullptr);
// 1230 → "12.30"
QString fenText(qint64 fen);
// A stored decimal amount (the notes' freight columns) in fen, rounded to the fen.
qint64 fenOf(const QVariant& stored);

namespace kind {
inline const QString Freight = QStringLiteral("运费");
inline const QString Cod = QStringLiteral("代收货款");
} // namespace kind
namespace method {
inline const QString Cash = QStringLiteral("现金");
inline QStringList all() {
    return {Cash, QStringLiteral("转账"), QStringLiteral("微信"), QStringLiteral("支付宝"),
            QStringLiteral("其他")};
}
} // namespace method
// The steps of a note's 代收货款, each taken only from the one before.
namespace codState {
inline const QString Due = QStringLiteral("未收");
inline const QString Collected = QStringLiteral("已收");
inline const QString Settled = QStringLiteral("已日结");
inline const QString Remitted = QStringLiteral("已返款");
inline const QString Received = QStringLiteral("已到账");
inline const QString Paid = QStringLiteral("已付");
} // namespace codState
namespace settlementState {
inline const QString Waiting = QStringLiteral("待确认");
inline const QString Confirmed = QStringLiteral("已确认");
inline const QString Returned = QStringLiteral("已退回");
} // namespace settlementState

// ---- 代收货款 on the note ----
struct Cod {
    qint64 amountFen = 0; // to collect from the consignee
    qint64 feeFen = 0;    // the shipper's fee
    QString state;
};
// The fee suggested for an amount: [COD] FeeRate of it (0.01 unless set), at least [COD]
// MinFee (2 yuan unless set), rounded to the fen.
qint64 suggestedFee(qint64 amountFen, const AppSettings& settings);
// Sets a note's 代收货款 and fee (typed text; an empty amount removes it). Only while nothing of
// it is collected. Runs in the caller's unit when there is one.
bool setCod(Database& db, const Session& session, qint64 noteId, const QString& amount,
            const QString& fee, QString* error = nullptr);
std::optional<Cod> codOf(Database& db, qint64 noteId);
// The statement codOf reads with, to read it ahead.
Database::Read codRead(qint64 noteId);

// ---- collection at the handover ----
struct Due {
    qint64 freightFen = 0; // the unpaid freight of a 货到付 note, less what was collected of it
    qint64 codFen = 0;     // the 代收货款 less what was collected of it
    qint64 total() const { return freightFen + codFen; }
};
Due dueOf(Database& db, qint64 noteId);

struct Payment {
    QString kind = kind::Freight;
    QString amount; // as typed
    QString method = method::Cash;
    QString reference;     // the transfer's number, for anything but cash
    bool overpaid = false; // more than is due, on purpose
    QString reason;        // why (an overpayment)
};
// Records what the consignee paid, in the caller's unit of work (the handover's): each
// payment checked (amount, method, reference, not more than is due unless overpaid with a
// reason); when the handover completes the note, what is still due must be nothing, unless a
// 管理员 or 财务 lets it go with a reason (recorded). False with the reason, nothing stored.
bool collect(Database& db, const Session& session, qint64 noteId, const QList<Payment>& payments,
             bool completing, const QString& shortfallReason, QString* error = nullptr);

// ---- the clerk's day settlement ----
struct Line {
    qint64 id = 0;
    qint64 noteId = 0;
    QString kind, method, reference, reason;
    qint64 fen = 0;
    QDateTime at;
};
// The clerk's collections not yet settled, oldest first.
QList<Line> unsettled(Database& db, const QString& clerk);
// The collections a 日结单 closed, oldest first (to look at, or to correct one of).
QList<Line> settledLines(Database& db, qint64 settlementId);
// Closes the person's own unsettled collections into a numbered 日结单, in one unit of work;
// its number. Another clerk's rows, or rows another settlement took first, are refused.
std::optional<qint64> settle(Database& db, const Session& session, const QString& clerk,
                             QString* error = nullptr);
// 财务 takes the cash of a settlement (交款确认), or sends it back with a reason: its rows are
// then unsettled again.
bool confirmSettlement(Database& db, const Session& session, qint64 settlementId,
                       QString* error = nullptr);
bool returnSettlement(Database& db, const Session& session, qint64 settlementId,
                      const QString& reason, QString* error = nullptr);
// A correction of a collection: a new row of the opposite amount with the reason, unsettled.
std::optional<qint64> correct(Database& db, const Session& session, qint64 collectionId,
                              const QString& reason, QString* error = nullptr);

// ---- remittance and payment ----
// The receiving station's 返款清单 to one sending place: the 代收货款 of confirmed settlements
// not yet remitted. Its number.
std::optional<qint64> makeRemittance(Database& db, const Session& session, const QString& toPlace,
                                     const QString& method, const QString& reference,
                                     QString* error = nullptr);
// The sending station confirms what arrived of a remittance (its amount, or another with a remark).
bool confirmRemittance(Database& db, const Session& session, qint64 remittanceId,
                       const QString& received, const QString& remark, QString* error = nullptr);
// Pays a shipper what arrived for them, less the fees: its number.
std::optional<qint64> payShipper(Database& db, const Session& session, const QString& shipper,
                                 const QString& method, const QString& reference,
                                 const QString& signer, QString* error = nullptr);

// ---- books ----
struct ShipperBook {
    QString shipper;
    qint64 codFen = 0, collectedFen = 0, remittedFen = 0, receivedFen = 0, paidFen = 0, feeFen = 0;
    qint64 owedFen() const { return receivedFen - paidFen - feeFen; }
};
// 代收货款台账 of a sending place's shippers, notes of a date range.
QList<ShipperBook> shipperBooks(Database& db, const QString& place, const QDate& from,
                                const QDate& to);
struct StationBalance {
    QString place;
    qint64 weOweFen = 0;     // collected here for that station's shippers, not yet arrived there
    qint64 theyOweFen = 0;   // collected there for ours, not yet arrived here
    qint64 inTransitFen = 0; // of what we owe, remitted and not yet confirmed
};
// What this station and each other owe each other for 代收货款 collected at one for the other.
QList<StationBalance> stationBalances(Database& db, const QString& place);
struct CashLine {
    QString clerk, method;
    qint64 freightFen = 0, codFen = 0;
};
// A station's money of a day, by clerk and method.
QList<CashLine> dayCash(Database& db, const QString& place, const QDate& day);

// What a consignee has paid for a note, by kind (运费, 代收货款), all handovers together, in
// the kinds' order.
QList<QPair<QString, qint64>> collectedByKind(Database& db, qint64 noteId);
// What a 日结单 closed, by method (the cash to hand in, the rest by its references), in the
// methods' order.
QList<QPair<QString, qint64>> settledByMethod(Database& db, qint64 settlementId);
// The shippers of a sending place with 代收货款 arrived for them and not yet paid: whom 付款
// may pay.
QStringList shippersToPay(Database& db, const QString& place);
// What a payment to a shipper paid out (less the fees), fen; 0 for no such payment.
qint64 paidOutFen(Database& db, qint64 paymentId);
// The notes a remittance or a payment to a shipper covers, with the 代收货款 collected for
// each, in number order.
enum class CodBatch { Remittance, Payment };
struct CodNoteLine {
    qint64 noteId = 0;
    QString shipper, consignee;
    qint64 amountFen = 0, feeFen = 0, collectedFen = 0;
};
QList<CodNoteLine> codNotesOf(Database& db, CodBatch batch, qint64 id);

} // namespace money
} // namespace freight
