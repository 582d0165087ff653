#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/workflow/consignment.h"
#include "core/workflow/road.h"

namespace freight::test {

class TestDatabase;

// Documents on the road from 北京 to 上海, stored through the program's core as a clerk's
// windows store them.
// What the clerk types into a note, where these tests need it to differ.
struct TypedNote {
    int pieces = 1;
    QString consignee = QStringLiteral("周敏");
    QString phone = QStringLiteral("021-63451234");
    QString payType = QStringLiteral("现金付");
    QString place = QStringLiteral("上海");
    QString sender = QStringLiteral("京华电子");
    QString unpaid = QStringLiteral("200"); // 未付运费 (of 260, 60 paid ahead)
};
// The note's header as the clerk types it.
consignment::NoteHeader typedHeader(const TypedNote& typed);
// The header with what 确定 asks of it: each blank text taken from typedHeader({}), the rest as
// given.
consignment::NoteHeader filledIn(consignment::NoteHeader h);
// A note from 北京 of one goods line; its number.
qint64 makeNote(TestDatabase& t, const TypedNote& typed);
// A bill from 北京 to 上海 as the clerk fills it in, with its driver's phone.
road::Bill typedBill(const QString& phone = QStringLiteral("13800000000"));
// The bill with what 确定 asks of it: each blank field taken from typedBill(), the rest as given.
road::Bill filledIn(road::Bill b);
// A bill as older data may hold one, which 确定 would refuse (no lines, a bare header): the place
// and the day it was made, "未起运", stored directly under the next number; its number.
int storedBill(TestDatabase& t, const QString& place,
               const QDateTime& made = QDateTime::currentDateTime());
// The notes processed and loaded onto one bill to 上海, made and departed now; its number.
int departedBill(TestDatabase& t, const QList<qint64>& notes);
// From here on the program works at the station of the place (上海浦东服务站 for 上海, made
// when missing; 北京朝阳服务站 for 北京).
void workAt(TestDatabase& t, const QString& place);

} // namespace freight::test
