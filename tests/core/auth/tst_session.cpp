#include <QtTest>

#include "core/auth/session.h"
#include "core/db/database.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

struct TrailRow {
    qint64 userId = 0;
    QString user, station, window, action;
};

// The trail's rows after the mark, oldest first.
QList<TrailRow> trailSince(Database& db, qint64 mark) {
    QList<TrailRow> rows;
    QSqlQuery q =
        db.select("SELECT user_id, user_name, station, window_name, action FROM audit_log "
                  "WHERE log_id > ? ORDER BY log_id",
                  {mark});
    while (q.next())
        rows << TrailRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString(), q.value(4).toString()};
    return rows;
}

qint64 lastTrailRow(Database& db) {
    return db.scalar("SELECT COALESCE(MAX(log_id), 0) FROM audit_log").toLongLong();
}

// A note to 上海 saved through core by the one the session names; its number (0 when refused).
int savedNote(Database& db, const Session& session, QString* error) {
    consignment::NoteDraft draft = *consignment::NoteDraft::create(db);
    consignment::GoodsLine line;
    line.name = QStringLiteral("电视机");
    line.unit = QStringLiteral("台");
    line.amount = QStringLiteral("2");
    line.weight = QStringLiteral("31.5");
    line.volume = QStringLiteral("0.8");
    draft.addLine(line);
    return draft.save(db, session, test::typedHeader({}), QStringLiteral("北京"), error)
               ? draft.noteId()
               : 0;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void twoPeopleOnOneConnection();
};

// Who works and in which window is said by each call, not kept on the connection: two people
// working in turns through one connection are each named in the trail with their own window,
// and each has their own rights there.
void TestSession::twoPeopleOnOneConnection() {
    TestDatabase t;
    Database& db = t.db();
    const Session zhou =
        test::sessionOf("zhou", Role::Entry, "周敏", 17, "北京朝阳服务站").at("托运单录入");
    const Session li =
        test::sessionOf("li", Role::Dispatch, "李四", 23, "天津河西服务站").at("托运处理");

    // 周敏 enters a note, 李四 processes it, 周敏 enters another: every row names its own
    const qint64 mark = lastTrailRow(db);
    QString error;
    const int first = savedNote(db, zhou, &error);
    QVERIFY2(first > 0, qPrintable(error));
    QVERIFY2(road::processNote(db, li, first, &error), qPrintable(error));
    QVERIFY2(savedNote(db, zhou, &error) > 0, qPrintable(error));
    const QList<TrailRow> rows = trailSince(db, mark);
    QCOMPARE(rows.size(), 4); // the note, its processing and its ticket, the second note
    const struct {
        const Session& by;
        QString action;
    } expected[] = {{zhou, "新增"}, {li, "处理"}, {li, "新增"}, {zhou, "新增"}};
    for (int i = 0; i < rows.size(); ++i) {
        const Session& by = expected[i].by;
        QCOMPARE(rows[i].action, expected[i].action);
        QCOMPARE(rows[i].userId, by.person().userId);
        QCOMPARE(rows[i].user, by.person().login);
        QCOMPARE(rows[i].window, by.window());
        // the installation's own station where it has one, else the person's
        QCOMPARE(rows[i].station, by.station(db.settings()));
    }
    QVERIFY(rows[0].window != rows[1].window && rows[0].user != rows[1].user);

    // the same step on the same connection: refused to the clerk, allowed to the dispatcher
    const int second = savedNote(db, li.at("托运单录入"), &error);
    QCOMPARE(second, 0);
    QCOMPARE(error, QString("用户 李四（调度员）没有录单的权限。"));
    const int waiting = savedNote(db, test::adminSession(), &error);
    const qint64 before = lastTrailRow(db);
    QVERIFY(!road::processNote(db, zhou, waiting, &error));
    QCOMPARE(error, QString("用户 周敏（录单员）没有调度的权限。"));
    QCOMPARE(lastTrailRow(db), before); // nothing written for the refused step
    QVERIFY2(road::processNote(db, li, waiting, &error), qPrintable(error));
    QCOMPARE(trailSince(db, before).first().user, QString("li"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
