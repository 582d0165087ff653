// Times how long the workflow windows take to open and to change a filter on a big
// database, against the plain query for the rows the window shows first.
//
//   freight_bench_lists [--notes N] [--dir DIR] [--runs K] [--only all|accounts]
//
// DIR (a program folder) keeps the generated database between runs; without it a
// temporary folder is used. The database is generated when DIR holds none.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "generator.h"
#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/app/audit_window.h"
#include "ui/common/session.h"
#include "ui/fleet/truck_window.h"
#include "ui/lookup/query_dialog.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/processing_window.h"
#include "ui/workflow/ticket_browser.h"

using namespace freight;

namespace {

// Every printed line goes through this one stream; row() and the header set field widths on it and
// reset them to 0 at the end of each line, so later output is not padded.
QTextStream out(stdout);

// Runs setup, the timed part and then teardown, runs times, and returns the median in
// milliseconds. Only timed() is inside the clock, so building or clearing state in setup and
// teardown stays out of the figure. runs must be at least 1, and main clamps it with qMax.
double medianMs(int runs, const std::function<void()>& setup, const std::function<void()>& timed,
                const std::function<void()>& teardown = {}) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        QElapsedTimer t;
        t.start();
        timed();
        // nsecsElapsed divided by 1e6 gives milliseconds with fractions: 2,500,000 ns becomes 2.5.
        times << t.nsecsElapsed() / 1e6;
        if (teardown)
            teardown();
    }
    std::sort(times.begin(), times.end());
    // With an odd count this is the middle value. With an even count it is the upper of the two
    // middle ones: 4 sorted runs give index 2, the third value.
    return times[times.size() / 2];
}

// The plain query: the first screenful of rows, stepped through.
std::function<void()> raw(Database& db, const QString& sql, const QVariantList& binds) {
    // The database is captured by reference and the text and binds by copy, so the returned
    // function can outlive raw's arguments but not db.
    return [&db, sql, binds] {
        // The appended limit stands for the first screenful, so sql must end in a clause that
        // LIMIT may follow, as each caller's ORDER BY or GROUP BY does.
        QSqlQuery q = db.select(sql + QStringLiteral(" LIMIT 64"), binds);
        // Stepping through every row and reading one value puts the fetch in the time, not only
        // the execution of the statement.
        while (q.next())
            q.value(0);
    };
}

// Resident memory of this process in kB, read from the Linux proc status file. It returns 0 when
// the file cannot be opened or has no VmRSS line, so the RSS column reads 0 off Linux.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   123456 kB" loses its six-character label and is trimmed, and its
    // first space-separated field is the number.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Prints one table row: a 44-column left-aligned label, then the program time, the plain time,
// their ratio and the RSS in MB, each right-aligned in 10 columns.
void row(const QString& what, double program, double plain) {
    // The divisor is at least 0.001 ms, so a plain time of 0 still gives a finite ratio. For
    // example, 120.0 ms against 0.40 ms prints 300.
    out << qSetFieldWidth(44) << Qt::left << what << qSetFieldWidth(10) << Qt::right
        << QString::number(program, 'f', 1) << QString::number(plain, 'f', 2)
        << QString::number(program / qMax(plain, 0.001), 'f', 0)
        << QString::number(residentKb() / 1024) << qSetFieldWidth(0) << Qt::endl;
}

// Builds a window W from database, session and settings and gives it a fixed size, so every run
// lays out the same. It then shows the window and processes pending events, so work posted while
// showing is finished before the clock stops.
template <typename W>
void showWindow(std::unique_ptr<W>& w, Database& db, UiSession& session, AppSettings& s) {
    // Callers reset w in teardown, so no earlier window is alive when the new one is built.
    w = std::make_unique<W>(db, session, s);
    w->resize(1280, 820);
    w->show();
    QApplication::processEvents();
}

} // namespace

// Parses the options, opens the database and fills it when empty, then times each window against
// its plain query and prints one row per measurement.
int main(int argc, char** argv) {
    // Must be set before QApplication exists, so Qt uses the offscreen platform and windows can be
    // shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("notes"), QStringLiteral("Notes to generate (default 1000000)."),
                 QStringLiteral("N"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("Program folder that keeps the database."),
                 QStringLiteral("DIR")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Runs per measurement (default 5)."),
                 QStringLiteral("K"), QStringLiteral("5")});
    // a server instead of the folder's settings: --driver QPSQL with --host, --port, --name,
    // --user, and the password in a libpq password file (--password-file, or ~/.pgpass)
    for (const char* o : {"driver", "host", "port", "name", "user", "password-file"})
        p.addOption({QLatin1String(o),
                     QStringLiteral("Server connection (%1).").arg(QLatin1String(o)),
                     QStringLiteral("V")});
    // --only accounts: only the account windows and the change log
    p.addOption({QStringLiteral("only"), QStringLiteral("all (default) or accounts."),
                 QStringLiteral("WHAT"), QStringLiteral("all")});
    // process() handles --help and option errors itself and exits before any database is opened.
    p.process(app);
    // Any --only value other than accounts runs every section, a misspelt one included.
    const bool everything = p.value(QStringLiteral("only")) != QLatin1String("accounts");

    // The temporary folder is made even when --dir is given and is removed when main returns, so
    // only a --dir folder keeps its database.
    QTemporaryDir temp;
    const QString dir =
        p.isSet(QStringLiteral("dir")) ? p.value(QStringLiteral("dir")) : temp.path();
    // mkpath also creates missing parent folders and succeeds when the folder exists already.
    QDir().mkpath(dir);
    AppSettings settings(dir);
    // ds is a copy, so the server overrides below change only this run's connection.
    DatabaseSettings ds = settings.database();
    // The other server options apply only together with --driver; without it they are ignored.
    if (p.isSet(QStringLiteral("driver"))) {
        // Upper-cased so that a lower-case driver name like qpsql still matches QPSQL.
        ds.driver = p.value(QStringLiteral("driver")).toUpper();
        // The password taken from the folder's settings is dropped, so it can come only from a
        // password file, as the option comment says.
        ds.password.clear();
        if (p.isSet(QStringLiteral("host")))
            ds.host = p.value(QStringLiteral("host"));
        if (p.isSet(QStringLiteral("port")))
            ds.port = p.value(QStringLiteral("port")).toInt();
        if (p.isSet(QStringLiteral("name")))
            ds.name = p.value(QStringLiteral("name"));
        if (p.isSet(QStringLiteral("user")))
            ds.user = p.value(QStringLiteral("user"));
        // Set even without --password-file, leaving it empty in that case.
        ds.passwordFile = p.value(QStringLiteral("password-file"));
    }
    Database db(ds);
    UiSession session; // nobody logged in: the administrator
    if (!db.open()) {
        out << db.lastError() << Qt::endl;
        return 1;
    }
    // Generation runs only into an empty database. A database kept in --dir is reused as it is,
    // and --notes then has no effect.
    if (demo::isDatabaseEmpty(db)) {
        // A --notes value that is not a number gives 0.
        const int notes = p.value(QStringLiteral("notes")).toInt();
        QString err;
        // The demo seed goes in first, and generate then adds the notes on top of it.
        if (!demo::seed(db, &err)) {
            out << err << Qt::endl;
            return 1;
        }
        QElapsedTimer t;
        t.start();
        bench::Generated g;
        if (!bench::generate(db, notes, &g, &err,
                             [](int done) { out << "  " << done << " notes" << Qt::endl; })) {
            out << "generation failed: " << err << Qt::endl;
            return 1;
        }
        // t.elapsed() is in milliseconds; dividing by 1000 prints whole seconds, truncated.
        out << "generated " << g.notes << " notes, " << g.lines << " goods lines, " << g.tickets
            << " job tickets, " << g.bills << " bills in " << t.elapsed() / 1000 << " s"
            << Qt::endl;
    }
    // Kept at 1 or more even when --runs is 0 or not a number, as medianMs requires.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    // Counted after any generation, so it reflects the database actually used, whether kept or
    // new.
    const int noteCount = db.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_order")).toInt();
    out << noteCount << " notes in " << db.location() << ", median of " << runs << " runs"
        << Qt::endl;
    // The header uses the same field widths as row(), so the columns line up.
    out << qSetFieldWidth(44) << Qt::left << "path" << qSetFieldWidth(10) << Qt::right << "ms"
        << "plain ms"
        << "ratio"
        << "RSS MB" << qSetFieldWidth(0) << Qt::endl;

    // Start-of-day bind values in the database's own form, shared by the window filters' plain
    // counterparts.
    const QVariant weekAgo = db.dayStart(QDate::currentDate().addDays(-7));
    // The same fixed day is where the dispatch date filter flips, so the window and its plain
    // query cover the same range.
    const QVariant longAgo = db.dayStart(QDate(2002, 12, 19));

    if (everything) {
        // Teardown destroys the window after each timed open, so every run pays the full
        // construction and first paint.
        std::unique_ptr<TFBSM_SHXX> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("entry window opens"), t,
            medianMs(
                runs, {},
                raw(db,
                    QStringLiteral("SELECT * FROM O_Trans_order WHERE status = ? AND Is_date >= ? "
                                   "ORDER BY Is_date DESC, Otrans_id DESC"),
                    {status::Unprocessed, weekAgo})));
    }
    if (everything) {
        std::unique_ptr<Tfrm_get> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        const double plain =
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral("SELECT * FROM O_Trans_order WHERE status <> ? AND "
                                        "Is_date >= ? ORDER BY Is_date DESC, Otrans_id DESC"),
                         {status::Processed, longAgo}));
        row(QStringLiteral("processing window opens"), t, plain);
        // Opened once more after the timing and left open for the filter measurement.
        showWindow(w, db, session, settings);
        // Found by object name, so renaming the widget in the window breaks this bench.
        auto* place = w->findChild<QComboBox*>(QStringLiteral("cbo_Rece_addr_select"));
        // flip alternates between two places on successive timed calls, so each run changes the
        // value instead of setting it again.
        int flip = 0;
        const double f = medianMs(runs, {}, [&] {
            place->setCurrentText((flip++ % 2) ? QStringLiteral("上海") : QStringLiteral("广州"));
        });
        // The plain counterpart binds only the first of the two places.
        row(QStringLiteral("processing place filter"), f,
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral(
                             "SELECT * FROM O_Trans_order WHERE status <> ? AND Is_date >= ? AND "
                             "Rece_addr = ? ORDER BY Is_date DESC, Otrans_id DESC"),
                         {status::Processed, longAgo, QStringLiteral("上海")})));
    }
    const QString billSql =
        QStringLiteral("SELECT * FROM Move_order WHERE Add_date >= ? AND status = ? "
                       "ORDER BY Add_date DESC, Move_ID DESC");
    if (everything) {
        std::unique_ptr<TFBSM_tydqy> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("dispatch window opens"), t,
            medianMs(runs, {}, raw(db, billSql, {weekAgo, status::NotDeparted})));
        showWindow(w, db, session, settings);
        auto* date = w->findChild<QDateEdit*>(QStringLiteral("dtpFAdd_date"));
        auto* st = w->findChild<QComboBox*>(QStringLiteral("cbxStaTus"));
        // Set once, outside the clock, so every timed date change runs with this status already
        // selected.
        st->setCurrentText(status::Completed);
        int flip = 0;
        // Alternates between the fixed day and the day after (2002-12-19, 2002-12-20, 2002-12-19
        // …), so each call changes the date.
        const double f =
            medianMs(runs, {}, [&] { date->setDate(QDate(2002, 12, 19).addDays(flip++ % 2)); });
        row(QStringLiteral("dispatch: completed bills since 2002"), f,
            medianMs(runs, {}, raw(db, billSql, {longAgo, status::Completed})));
    }
    if (everything) {
        std::unique_ptr<TFBSM_tydwc> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("completion window opens"), t,
            medianMs(runs, {}, raw(db, billSql, {weekAgo, status::NotDeparted})));
    }
    const QString ticketSql =
        QStringLiteral("SELECT * FROM P_Task_ticket WHERE status = ? ORDER BY ticket_id");
    if (everything) {
        std::unique_ptr<TfrmMove> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("ticket browser opens"), t,
            medianMs(runs, {}, raw(db, ticketSql, {status::Unprocessed})));
        showWindow(w, db, session, settings);
        auto* arrived = w->findChild<QAbstractButton*>(QStringLiteral("RadioGroup1_2"));
        auto* waiting = w->findChild<QAbstractButton*>(QStringLiteral("RadioGroup1_0"));
        // Setup clicks the waiting button outside the clock, so each timed click switches from
        // waiting to arrived.
        const double f = medianMs(
            runs, [&] { waiting->click(); }, [&] { arrived->click(); });
        row(QStringLiteral("ticket browser: arrived tickets"), f,
            medianMs(runs, {}, raw(db, ticketSql, {status::Arrived})));
    }
    {
        // This block, the next one and the change-log block also run under --only accounts.
        std::unique_ptr<TF_fan> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("client account opens (this month)"), t,
            medianMs(
                runs, {},
                raw(db,
                    QStringLiteral(
                        "SELECT Send_name, SUM(Tatl_fund) FROM O_Trans_order GROUP BY Send_name"),
                    {})));
    }
    {
        std::unique_ptr<TF_drv> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("vehicle account opens (this month)"), t,
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral("SELECT truck_no, sj_name, SUM(Tatl_fund) FROM Move_order "
                                        "GROUP BY truck_no, sj_name"),
                         {})));
    }
    {
        // 操作日志 over as many log rows as notes, spread over the same three years
        const int logRows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toInt();
        // Log rows are only topped up to the note count, so a kept database gets them once and
        // later runs insert nothing.
        if (logRows < noteCount) {
            // A single Transaction covers all the inserts, and they are committed together below.
            Transaction unit(db);
            const QDateTime now = QDateTime::currentDateTime();
            // Three 365-day years in seconds: 94,608,000.
            const qint64 span = 3LL * 365 * 24 * 3600;
            // Row i is placed i/noteCount of the way through the span. With 1,000 notes, row 500
            // falls 1.5 years before now. Each row gets i+1 as its record key.
            for (int i = logRows; i < noteCount; ++i)
                db.exec(
                    QStringLiteral(
                        "INSERT INTO audit_log (log_time, user_id, user_name, station, "
                        "window_name, table_name, "
                        "record_key, action, changes) VALUES (?, 1, 'clerk', '北京站', '收货维护', "
                        "'O_Trans_order', ?, '修改', 'Send_name: 京华电子 → 申达纺织')"),
                    {db.dateValue(now.addSecs(-span + span * i / qMax(1, noteCount))),
                     QString::number(i + 1)});
            unit.commit();
        }
        // AuditWindow takes no settings, so it is built inline instead of through showWindow.
        std::unique_ptr<AuditWindow> w;
        const double t = medianMs(
            runs, {},
            [&] {
                w = std::make_unique<AuditWindow>(db, session);
                w->resize(1280, 820);
                w->show();
                QApplication::processEvents();
            },
            [&] { w.reset(); });
        row(QStringLiteral("change log opens (30 days)"), t,
            medianMs(runs, {},
                     raw(db, QStringLiteral("SELECT * FROM audit_log ORDER BY log_id DESC"), {})));
    }
    if (everything) {
        // Built without settings and without a resize, so it opens at its default size.
        std::unique_ptr<TF_TYDLB> w;
        const double t = medianMs(
            runs, {},
            [&] {
                w = std::make_unique<TF_TYDLB>(db, session);
                w->show();
                QApplication::processEvents();
            },
            [&] { w.reset(); });
        row(QStringLiteral("note statistics opens (15 days)"), t,
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral("SELECT * FROM O_Trans_order WHERE Is_date BETWEEN ? AND ? "
                                        "ORDER BY Is_date"),
                         {db.dayStart(QDate::currentDate().addDays(-15)),
                          db.dayStart(QDate::currentDate())})));
    }
    if (everything) {
        // Built the same way as the note statistics window: no settings and default size.
        std::unique_ptr<TF_YSDTJ> w;
        const double t = medianMs(
            runs, {},
            [&] {
                w = std::make_unique<TF_YSDTJ>(db, session);
                w->show();
                QApplication::processEvents();
            },
            [&] { w.reset(); });
        row(QStringLiteral("bill statistics opens (15 days)"), t,
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral("SELECT * FROM Move_order WHERE Start_date BETWEEN ? AND ? "
                                        "ORDER BY Start_date"),
                         {db.dayStart(QDate::currentDate().addDays(-15)),
                          db.dayStart(QDate::currentDate())})));
    }
    if (everything) {
        std::unique_ptr<TF_truck> w;
        const double t = medianMs(
            runs, {}, [&] { showWindow(w, db, session, settings); }, [&] { w.reset(); });
        row(QStringLiteral("vehicle window opens (bills of a vehicle)"), t,
            medianMs(runs, {},
                     raw(db,
                         QStringLiteral(
                             "SELECT * FROM Move_order WHERE truck_no = ? ORDER BY Move_ID DESC"),
                         {QStringLiteral("粤A13579")})));
    }
    if (everything) {
        // 查询 in the processing window: every note not yet processed since 2002
        FindSql sql;
        // Each piece ends in a space so the pieces can be joined into one statement.
        sql.select = QStringLiteral("select * ");
        sql.from = QStringLiteral("from O_Trans_order ");
        sql.where = QStringLiteral("where status<>'已处理'");
        // The date limit is passed as a bound row filter rather than written into the where text.
        const RowFilter filter{QStringLiteral("Is_date >= ?"), {longAgo}};
        std::unique_ptr<Tfrm_find> d;
        // Builds the dialog, sets its row key, opens the result, prepares and shows it, in that
        // order. It is reused for the sorted timing, and one extra call leaves a dialog open for
        // the totals timing.
        const auto openDialog = [&] {
            d = std::make_unique<Tfrm_find>(db, session);
            d->setRowKey(QStringLiteral("Otrans_id"));
            d->openResult(sql, {}, filter, nullptr);
            d->prepare();
            d->show();
            QApplication::processEvents();
        };
        const double t = medianMs(runs, {}, openDialog, [&] { d.reset(); });
        row(QStringLiteral("query dialog opens (970,000 notes)"), t,
            medianMs(
                runs, {},
                raw(db,
                    QStringLiteral("SELECT * FROM O_Trans_order WHERE status <> ? AND Is_date >= ? "
                                   "ORDER BY Otrans_id"),
                    {status::Processed, longAgo})));
        // a click on the consignee's column sorts the whole result by it
        session.lookupSort() = GridSortPara{QStringLiteral("Rece_name"), QString()};
        // Timed with the session's lookup sort set to the consignee column; the plain counterpart
        // orders by Rece_name, then Otrans_id.
        const double sorted = medianMs(runs, {}, openDialog, [&] { d.reset(); });
        // Cleared before the next openDialog, so the totals timing runs on the unsorted result.
        session.lookupSort() = GridSortPara();
        row(QStringLiteral("query dialog sorted by consignee"), sorted,
            medianMs(
                runs, {},
                raw(db,
                    QStringLiteral("SELECT * FROM O_Trans_order WHERE status <> ? AND Is_date >= ? "
                                   "ORDER BY Rece_name, Otrans_id"),
                    {status::Processed, longAgo})));
        // This dialog stays open. Setup hides the totals outside the clock, so every timed call
        // shows them starting from hidden.
        openDialog();
        const double totals = medianMs(
            runs, [&] { d->setTotalsShown(false); }, [&] { d->setTotalsShown(true); });
        row(QStringLiteral("query dialog totals row"), totals,
            medianMs(
                runs, {},
                raw(db,
                    QStringLiteral("SELECT COUNT(*), SUM(Total_amount) FROM O_Trans_order WHERE "
                                   "status <> ? AND Is_date >= ?"),
                    {status::Processed, longAgo})));
    }
    return 0;
}
