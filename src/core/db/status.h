#pragma once

#include <QString>
#include <QStringList>

// The words stored in the status fields. Windows offer them in their status lists and
// filter with status = word; nothing else may be written to a status field.
namespace freight::status {

// Consignment notes (O_Trans_order.status) and job tickets (P_Task_ticket.status).
inline const QString Unprocessed = QStringLiteral("未处理");
inline const QString Processed = QStringLiteral("已处理");
inline const QString Arrived = QStringLiteral("已到达");
inline const QString Completed = QStringLiteral("已完成");

// Transport bills (Move_order.status).
inline const QString NotDeparted = QStringLiteral("未起运");
inline const QString Departed = QStringLiteral("已起运");
// a completed bill uses Completed ("已完成")

// stage.is_now and the other yes/no words.
inline const QString Yes = QStringLiteral("是");
inline const QString No = QStringLiteral("否");

inline QStringList noteWords() {
    return {Unprocessed, Processed, Arrived, Completed};
}
inline QStringList ticketWords() {
    return {Unprocessed, Processed, Arrived, Completed};
}
inline QStringList billWords() {
    return {NotDeparted, Departed, Completed};
}

} // namespace freight::status
