#pragma once

#include <QDate>
#include <QDateTime>

namespace freight {
class Database;
}

namespace freight::test {

// Documents of two stations, 北京 (北京朝阳服务站, current) and 上海 (上海浦东服务站), over two
// weeks around a day D, in every status: notes, job tickets and bills on either side of each
// boundary the figures draw (the first and last second of D, the day before, the day after,
// the same weekday a week before). The hand counts below are what each figure must read.
//
// Notes (Otrans_id: from → to, 办理日期, pieces, weight, volume, freight, status):
//   1  北京→上海  D 00:00:00     3  10.5    0.25   100.10  未处理
//   2  北京→广州  D 23:59:59     5  20.25   1.5    200.25  已处理
//   3  北京→上海  D+1 00:00:00   7  1       0.1    10      未处理   (tomorrow: waiting, not today)
//   4  北京→广州  D-1 23:59:59   1  2       0.2    30      已到达   (yesterday)
//   5  上海→北京  D 10:00        11 40      4      400     已处理   (the other station)
//   6  北京→上海  D-7 09:00      2  1.1     0.1    50.05   已到达
//   7  北京→成都  D-7 18:00      4  3.3     0.2    70.5    已完成
//   8  上海→广州  D-7 12:00      6  5       0.5    60      未处理   (the other station)
//   9  北京→成都  D-10 08:00     9  9       0.9    90      未处理   (the oldest waiting)
// Job tickets (ticket_id: from → to, the note's 办理日期, pieces, weight, volume, status):
//   1  北京→上海  D-2 08:00   4   12.5  0.3   未处理
//   2  北京→上海  D-5 10:00   6   20    0.5   未处理
//   3  北京→广州  D-1 12:00   20  100   2.25  未处理
//   4  北京→上海  D-3 09:00   5   8     0.1   已处理
//   5  上海→北京  D-3 07:00   8   30    0.75  未处理   (the other station)
//   6  北京→成都  D-9 09:00   3   9     0.3   已到达
//   7  北京→广州  D-12 09:00  2   4     0.2   已完成
// Bills (Move_ID: from → to, vehicle, 制单日期, 起运时间, 到达时间 (planned, or real once
// completed), freight, status):
//   1  北京→上海  京A12345  D-1 09:00   —          D+2 09:00      500    未起运
//   2  北京→广州  京B67890  D-3 10:00   —          D+1 10:00      300    未起运
//   3  北京→上海  京A12345  D-3 09:00   D-2 06:00  D-1 06:00      800    已起运  (late)
//   4  北京→成都  京C24680  D-1 15:00   D 01:00    D+1 12:00      650    已起运
//   5  北京→广州  京B67890  D-4 09:00   D-3 08:00  D 09:30        420    已完成  (today)
//   6  北京→上海  京A12345  D-5 09:00   D-4 08:00  D-1 23:59:59   380    已完成
//   7  北京→广州  京C24680  D-6 09:00   D-5 08:00  D 00:00:00     260    已完成  (today)
//   8  上海→北京  沪D11111  D-5 09:00   D-4 07:00  —              900    已起运  (the other
//   station) 9  上海→北京  沪D11111  D-7 09:00   D-6 07:00  D 12:00        700    已完成  (the
//   other station)
//  10  上海→广州  沪D22222  D-6 11:00   —          —              100    未起运  (the other
//  station)
// Only lateness depends on the time of day: bill 3 is late and bill 4 is not at any time of D.
struct DashboardFixture {
    static void fill(Database& db, const QDate& day);
    static QDateTime at(const QDate& day, int daysFromD, int h, int m = 0, int s = 0);
};

} // namespace freight::test
