// Times the lists read a page at a time on a big database against the same on an empty one,
// on SQLite and on PostgreSQL: page 1, page 100 and Ctrl+End of every paged list, and the
// query dialog opened, sorted by a clicked column and scrolled. Page 100 is also set against
// the bare statements the list runs for it, and against the statement the lists ran before
// (the keys after the last row as ORs).
//
//   freight_bench_pages [--notes N] [--dir DIR] [--runs K] [--engines sqlite,postgres]
//                       [--only lists,dialog] [--host H --port P --user U]
//
// DIR keeps the SQLite database between runs (generated when it holds none). PostgreSQL runs
// on a throwaway cluster of its own, generated each run, unless --host names a server (the
// databases fd_pages_empty and fd_pages_big are made there once and kept).

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench_common.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/paged_list.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "generator.h"
#include "support/postgres_server.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/query_dialog.h"

using namespace freight;

namespace {

QTextStream out(stdout);
using namespace bench;

// Sends a press and then a release of the same key and modifiers straight to the widget, then
// processes pending events. Whatever the key set off, such as rows read or the view scrolled, has
// therefore happened before a timer around the call stops.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
}

// Runs a page's statements as the list does: one after another until the page is full.
void readPage(Database& db, const QList<PageStatement>& pieces, int pageSize) {
    // rows counts across all the pieces, and it is checked only before each statement starts. With
    // a page size of 100, a first piece returning 100 rows skips the second piece. A first piece
    // returning 40 rows lets the second run, and that statement is read to its end.
    int rows = 0;
    for (const PageStatement& s : pieces) {
        if (rows >= pageSize)
            break;
        QSqlQuery q = db.select(s.sql, s.binds);
        while (q.next()) {
            // Fetching the first column makes each row actually be read, not only stepped over.
            q.value(0);
            ++rows;
        }
    }
}

// The statement the lists ran for the page after a row before: the keys after it as ORs,
// the empty values of a key with them sorted last by a flag.
PageStatement formerNextPage(const QString& rows, const QVariantList& binds,
                             const QList<OrderKey>& order, const QSqlRecord& last, int limit) {
    // The list's statement is wrapped as a subquery so the key columns can be named in WHERE and
    // ORDER BY. The binds start with the list's own binds, which fill the inner placeholders
    // first.
    PageStatement s{QStringLiteral("SELECT * FROM (%1) listed").arg(rows), binds};
    // alternatives gets one OR branch for each key that has a value in the last row. same holds
    // the equality conditions of the keys already passed, and sameBinds holds their values.
    QStringList alternatives, same;
    QVariantList sameBinds;
    for (const OrderKey& k : order) {
        const QVariant v = last.value(k.column);
        // A key counts as empty only when it is nullable and the last row holds null there. A null
        // in a key not marked nullable is compared like a value.
        const bool empty = k.nullable && v.isNull();
        if (!empty) {
            // This condition means strictly beyond the last row's value, using "<" for a
            // descending key.
            QString after = QStringLiteral("%1 %2 ?").arg(
                k.column, k.descending ? QStringLiteral("<") : QStringLiteral(">"));
            // For a nullable key, rows holding null also come after any value, because the ORDER
            // BY below puts nulls last through a flag.
            if (k.nullable)
                after = QStringLiteral("(%1 OR %2 IS NULL)").arg(after, k.column);
            // Each branch requires every earlier key to equal the last row and this key to be
            // after it. For keys (a, b), both ascending and not nullable, with a last row of a=5
            // and b=7, this gives "(a > ?) OR (a = ? AND b > ?)" with binds 5, 5, 7.
            alternatives
                << QLatin1Char('(') +
                       QStringList(same + QStringList{after}).join(QStringLiteral(" AND ")) +
                       QLatin1Char(')');
            // The binds follow the placeholders in order: the earlier equalities first, then this
            // key's value. sameBinds is appended in full to every branch, so a value is bound once
            // for each branch that repeats it.
            s.binds += sameBinds;
            s.binds << v;
        }
        // An empty key adds no branch, since nothing sorts after a null. Only rows tied on that
        // null can go on through later keys, so it adds an IS NULL condition with no bind.
        if (empty) {
            same << QStringLiteral("%1 IS NULL").arg(k.column);
        } else {
            same << QStringLiteral("%1 = ?").arg(k.column);
            sameBinds << v;
        }
    }
    // When no key has a value, as when every key of the last row is null, the WHERE becomes 1 = 0
    // and the statement returns no rows.
    s.sql += QStringLiteral(" WHERE ") + (alternatives.isEmpty()
                                              ? QStringLiteral("1 = 0")
                                              : alternatives.join(QStringLiteral(" OR ")));
    // The ORDER BY mirrors the WHERE. A nullable key is preceded by a 0/1 flag, so nulls sort
    // after every value whatever the engine's default and whatever the key's direction.
    QStringList keys;
    for (const OrderKey& k : order) {
        if (k.nullable)
            keys << QStringLiteral("CASE WHEN %1 IS NULL THEN 1 ELSE 0 END").arg(k.column);
        keys << (k.descending ? k.column + QStringLiteral(" DESC") : k.column);
    }
    // The limit is written into the text rather than bound.
    s.sql += QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", ")) +
             QStringLiteral(" LIMIT %1").arg(limit);
    return s;
}

// One paged list as measured: the name printed in the table, its row statement and binds, and the
// order keys the paging follows.
struct List {
    QString name;
    QString rows;
    QVariantList binds;
    QList<OrderKey> order;
};

struct Figures {
    int rows = 0;  // the list's length (after Ctrl+End)
    int pages = 0; // pages read to reach page 100 (fewer when the list is shorter)
    // page100, bare100 and former100 stay 0 when no run reached page 100. former100 also stays 0
    // when former is false.
    double page1 = 0, page100 = 0, bare100 = 0, former100 = 0, end = 0, up = 0;
    // These hold the readings of the last run of the Ctrl+End loop only.
    long rssBefore = 0, rssAfter = 0;
};

// A list in a grid as the windows show it: page 1, page 100, Ctrl+End and ten pages up.
Figures measure(Database& db, const List& l, int runs, bool former) {
    // The first loop times opening the list and reading page 100. The second loop reopens the list
    // for each run before timing Ctrl+End and paging up, so each Ctrl+End starts from a list
    // holding only page 1.
    Figures f;
    QTableView grid;
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.verticalHeader()->setDefaultSectionSize(22);
    readToEndOnCtrlEnd(&grid);
    // A fixed size, together with the 22-pixel rows, keeps the number of visible rows the same on
    // every run. This keeps the work of each PageUp comparable.
    grid.resize(1280, 800);
    grid.show();
    PagedListModel m;
    grid.setModel(&m);
    QList<double> p1, p100, bare, old, end, up;
    for (int r = 0; r < runs; ++r) {
        m.clear(); // (not timed: letting go of the rows of the run before)
        QApplication::processEvents();
        // The timing includes processing events, so the grid's handling of the first page is
        // counted too.
        p1 << timed([&] {
            m.open(db, l.rows, l.binds, l.order);
            QApplication::processEvents();
        });
        f.pages = 1;
        // Pages 2 to 99 are fetched without timing, so the next fetchMore reads page 100. When the
        // list runs out first, pages keeps the count reached and the run skips all page-100
        // timings.
        while (f.pages < 99 && m.canFetchMore()) {
            m.fetchMore();
            ++f.pages;
        }
        if (!m.canFetchMore())
            continue;
        // The statements and the last row are taken before the timed fetch, so they describe
        // exactly the page the model reads next.
        const QList<PageStatement> next = m.nextPageStatements();
        // The former statement continues after the last row of page 99.
        const QSqlRecord last = m.record(m.rowCount() - 1);
        bare << timed([&] { readPage(db, next, m.pageSize()); });
        if (former)
            old << timed([&] {
                readPage(db, {formerNextPage(l.rows, l.binds, l.order, last, m.pageSize())},
                         m.pageSize());
            });
        p100 << timed([&] {
            m.fetchMore();
            QApplication::processEvents();
        });
        // This brings pages to 100 when page 100 was read, which run() tests with ">= 100".
        ++f.pages;
    }
    for (int r = 0; r < runs; ++r) {
        m.clear();
        QApplication::processEvents();
        m.open(db, l.rows, l.binds, l.order);
        // Starting from the first row makes Ctrl+End move from the top of a freshly opened list.
        grid.setCurrentIndex(m.index(0, 0));
        QApplication::processEvents();
        f.rssBefore = residentMb();
        end << timed([&] { key(&grid, Qt::Key_End, Qt::ControlModifier); });
        f.rssAfter = residentMb();
        // The row count after Ctrl+End is the list's length as that key left it.
        f.rows = m.rowCount();
        // Ten PageUps are timed straight after Ctrl+End, starting from the end.
        up << timed([&] {
            for (int i = 0; i < 10; ++i)
                key(&grid, Qt::Key_PageUp);
        });
    }
    f.page1 = median(p1);
    f.page100 = median(p100);
    f.bare100 = median(bare);
    f.former100 = median(old);
    f.end = median(end);
    f.up = median(up);
    return f;
}

struct DialogFigures {
    double open = 0, openByDate = 0, openByConsignee = 0, clickDate = 0, clickConsignee = 0,
           page1 = 0, page100 = 0, end = 0;
    // Keeps the text of any prompt raised by the click on the consignee column in the last run,
    // and empty when there was none.
    QString consigneeSaid;
    int rows = 0;
};

// Keeps the latest prompt's text and answers true without showing anything, so a benchmark never
// waits on a dialog.
class QuietPrompts : public PromptSeam {
public:
    bool show(const Prompt& p) override {
        said = p.text;
        return true;
    }
    QString said;
};

// 查询 on the notes not processed since 2002, as the bench of the windows opens it: opened
// (unsorted, and with the sort of the last lookup on a column with an index and on one
// without), a click on each of those titles, page 100 by date and Ctrl+End.
DialogFigures measureDialog(Database& db, int runs, QuietPrompts& prompts) {
    DialogFigures f;
    FindSql sql;
    sql.select = QStringLiteral("select * ");
    sql.from = QStringLiteral("from O_Trans_order ");
    sql.where = QStringLiteral("where status<>'已处理'");
    // The date lower bound travels as a bound parameter, with its day start taken from
    // db.dayStart.
    const RowFilter filter{QStringLiteral("Is_date >= ?"), {db.dayStart(QDate(2002, 12, 19))}};
    UiSession session; // nobody logged in: the administrator
    std::unique_ptr<Tfrm_find> d;
    // Destroying the previous dialog is kept outside the timer. Inside the timer, the session's
    // lookup sort is set before the dialog is built, so the dialog opens already sorted by that
    // field, or unsorted when the field is empty.
    auto open = [&](const QString& sortedBy) {
        d.reset(); // (not timed: the dialog before, which may hold a long list, goes away)
        QApplication::processEvents();
        return timed([&] {
            session.lookupSort() = GridSortPara{sortedBy, QString()};
            d = std::make_unique<Tfrm_find>(db, session);
            d->setRowKey(QStringLiteral("Otrans_id"));
            d->openResult(sql, {}, filter, nullptr);
            d->prepare();
            d->show();
            QApplication::processEvents();
        });
    };
    // Matches the field name against the dialog's fields ignoring case. It returns -1 when none
    // matches, and that value is passed as it stands to sortByColumn.
    auto column = [&](const QString& field) {
        for (int c = 0; c < d->fieldCount(); ++c)
            if (d->fieldName(c).compare(field, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    };
    auto click = [&](const QString& field) {
        return timed([&] {
            d->sortByColumn(column(field));
            QApplication::processEvents();
        });
    };
    QList<double> o, od, oc, cd, cc, p1, p100, end;
    // Within each run, the click on the consignee column happens on the dialog just opened sorted
    // by consignee. An untimed unsorted open comes before the date click, so that click starts
    // from an unsorted dialog.
    for (int r = 0; r < runs; ++r) {
        o << open(QString());
        oc << open(QStringLiteral("Rece_name"));
        // said is cleared before the click, so anything said afterwards came from that click.
        // run() prints an empty value as sorted.
        prompts.said.clear();
        cc << click(QStringLiteral("Rece_name"));
        f.consigneeSaid = prompts.said;
        od << open(QStringLiteral("Is_date"));
        open(QString());
        cd << click(QStringLiteral("Is_date"));
        // scrolled on by date to page 100, and to the end
        auto* grid = d->findChild<QTableView*>(QStringLiteral("dbg_Main"));
        // The code expects the grid's model to be a proxy whose source is the PagedListModel that
        // pages the rows.
        auto* m = qobject_cast<PagedListModel*>(
            qobject_cast<QAbstractProxyModel*>(grid->model())->sourceModel());
        // As in measure, 98 untimed fetches come first. Page 100 is timed only when more rows
        // remain, so p100 can hold fewer entries than runs.
        int pages = 1;
        while (pages < 99 && m->canFetchMore()) {
            m->fetchMore();
            ++pages;
        }
        if (m->canFetchMore())
            p100 << timed([&] {
                m->fetchMore();
                QApplication::processEvents();
            });
        end << timed([&] { key(grid, Qt::Key_End, Qt::ControlModifier); });
        // rows holds the model's length after Ctrl+End in the last run.
        f.rows = m->rowCount();
    }
    d.reset();
    // Resetting the session's lookup sort keeps the next database's dialog from inheriting a sort.
    session.lookupSort() = GridSortPara();
    f.open = median(o);
    f.openByDate = median(od);
    f.openByConsignee = median(oc);
    f.clickDate = median(cd);
    f.clickConsignee = median(cc);
    f.page100 = median(p100);
    f.end = median(end);
    return f;
}

// Every database gets the same lists in the same order, so run() can pair them by index. Each
// list's binds come from its own database, such as the day starts from dayStart.
QList<List> lists(Database& db) {
    const QDate longAgo(2002, 12, 19);
    QList<List> l;
    const consignment::ListQuery arrived =
        consignment::noteList(db, status::Arrived, longAgo, QString());
    l << List{QStringLiteral("托运单录入: arrived notes"), arrived.rows, arrived.binds,
              arrived.order};
    const consignment::ListQuery waiting =
        consignment::noteList(db, status::Unprocessed, longAgo, QString());
    l << List{QStringLiteral("托运单处理: waiting notes"), waiting.rows, waiting.binds,
              waiting.order};
    const road::ListQuery bills = road::billList(db, status::Completed, longAgo, QString());
    l << List{QStringLiteral("发车/到达: completed bills"), bills.rows, bills.binds, bills.order};
    l << List{QStringLiteral("作业票浏览: arrived tickets"),
              QStringLiteral("SELECT * FROM P_Task_ticket WHERE status = ?"),
              {status::Arrived},
              {{QStringLiteral("ticket_id"), false}}};
    l << List{QStringLiteral("车辆管理: bills of a vehicle"),
              QStringLiteral("SELECT * FROM Move_order WHERE truck_no = ?"),
              {QStringLiteral("粤A13579")},
              {{QStringLiteral("Move_ID"), true}}};
    // The range runs from the fixed start date up to the start of tomorrow, so today's entries are
    // included.
    l << List{QStringLiteral("操作日志: three years"),
              QStringLiteral("SELECT log_id, log_time, user_name, station, window_name, "
                             "table_name, record_key, action, "
                             "changes FROM audit_log WHERE log_time >= ? AND log_time < ?"),
              {db.dayStart(longAgo), db.dayStart(QDate::currentDate().addDays(1))},
              {{QStringLiteral("log_time"), true}, {QStringLiteral("log_id"), true}}};
    l << List{QStringLiteral("record form: every note"),
              QStringLiteral("select * from O_Trans_order"),
              {},
              {{QStringLiteral("Otrans_id"), false}}};
    return l;
}

QString n(double v) {
    return QString::number(v, 'f', v < 10 ? 2 : (v < 100 ? 1 : 0));
}
// Prints "-" when the divisor is not positive, instead of dividing. For example, 12 over 4 gives
// "3.00" and 25 over 2 gives "12.5".
QString ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', a / b < 10 ? 2 : 1) : QStringLiteral("-");
}

// Each figure on three databases: empty (the master data only), 1,000 notes (a screenful of
// rows to show, as at a new station) and the big one.
void run(const QString& engine, Database& empty, Database& small, Database& big, int runs,
         const QStringList& measured) {
    // The quiet prompts stay installed for the whole run and are removed at its end. The raw
    // pointer lets measureDialog read what was said.
    auto seam = std::make_shared<QuietPrompts>();
    QuietPrompts* prompts = seam.get();
    PromptSeam::install(seam);
    // The note count in the heading comes from the big database only.
    const int notes = big.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_order")).toInt();
    out << "\n## " << engine << ": " << notes << " notes, median of " << runs << " runs\n";
    if (measured.contains(QStringLiteral("lists"))) {
        out << "\n| list | rows | page 1 ms: empty / 1k / big | big ÷ empty | big ÷ 1k | page 100 "
               "ms | page 100 ÷ page 1 "
               "| bare page 100 ms | former page 100 ms | Ctrl+End ms | Ctrl+End ÷ page 1 | 10 "
               "pages up ms "
               "| RSS MB before → after Ctrl+End |\n";
        out << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
        const QList<List> none = lists(empty), few = lists(small), many = lists(big);
        for (int i = 0; i < many.size(); ++i) {
            const Figures e = measure(empty, none[i], runs, false);
            const Figures s = measure(small, few[i], runs, false);
            // Only the big database also times the former statement.
            const Figures b = measure(big, many[i], runs, true);
            // Without page 100, the page-100 columns show the pages reached in parentheses or are
            // left blank.
            const bool hundred = b.pages >= 100;
            out << "| " << many[i].name << " | " << b.rows << " | " << n(e.page1) << " / "
                << n(s.page1) << " / " << n(b.page1) << " | " << ratio(b.page1, e.page1) << " | "
                << ratio(b.page1, s.page1) << " | "
                << (hundred ? n(b.page100) : QStringLiteral("(%1 pages)").arg(b.pages)) << " | "
                << (hundred ? ratio(b.page100, b.page1) : QString()) << " | "
                << (hundred ? n(b.bare100) : QString()) << " | "
                << (hundred ? n(b.former100) : QString()) << " | " << n(b.end) << " | "
                << ratio(b.end, b.page1) << " | " << n(b.up) << " | " << b.rssBefore << " → "
                << b.rssAfter << " |" << Qt::endl;
        }
    }
    if (measured.contains(QStringLiteral("dialog"))) {
        // Each database gets a full dialog measurement, but the table prints page 100 only for the
        // big database and Ctrl+End only for the 1k and big databases.
        const DialogFigures e = measureDialog(empty, runs, *prompts);
        const DialogFigures s = measureDialog(small, runs, *prompts);
        const DialogFigures b = measureDialog(big, runs, *prompts);
        out << "\n| query dialog (" << b.rows
            << " notes) | empty ms | 1k ms | big ms | big ÷ empty | big ÷ 1k |\n"
            << "|---|---|---|---|---|---|\n";
        // Prints one table row with the three times and the big database's ratios over the empty
        // and 1k databases.
        auto line = [&](const char* what, double x, double y, double z) {
            out << "| " << what << " | " << n(x) << " | " << n(y) << " | " << n(z) << " | "
                << ratio(z, x) << " | " << ratio(z, y) << " |\n";
        };
        line("opens", e.open, s.open, b.open);
        line("opens sorted by date (index)", e.openByDate, s.openByDate, b.openByDate);
        line("opens sorted by consignee (no index: in number order)", e.openByConsignee,
             s.openByConsignee, b.openByConsignee);
        line("click on 日期 (index)", e.clickDate, s.clickDate, b.clickDate);
        line("click on 收货人 (no index: refused over 20,000 rows)", e.clickConsignee,
             s.clickConsignee, b.clickConsignee);
        out << "| page 100 by date | | | " << n(b.page100) << " | | |\n";
        out << "| Ctrl+End by date | | " << n(s.end) << " | " << n(b.end) << " | | "
            << ratio(b.end, s.end) << " |\n";
        out << "\nthe click on 收货人 said: "
            << (b.consigneeSaid.isEmpty() ? QStringLiteral("(nothing: sorted)") : b.consigneeSaid)
            << Qt::endl;
    }
    PromptSeam::install(nullptr);
}

// An already filled database is returned as it stands, so a kept DIR or kept server databases are
// not regenerated. Otherwise the database gets the master data, and when fill is set, the given
// number of notes. notes is unused when fill is false.
bool prepare(Database& db, int notes, bool fill) {
    if (!db.open()) {
        out << db.lastError() << Qt::endl;
        return false;
    }
    if (!demo::isDatabaseEmpty(db))
        return true;
    QString err;
    if (!demo::seed(db, &err)) {
        out << err << Qt::endl;
        return false;
    }
    if (!fill)
        return true;
    QElapsedTimer t;
    t.start();
    bench::Generated g;
    if (!bench::generate(db, notes, &g, &err,
                         [](int done) { out << "  " << done << " notes" << Qt::endl; })) {
        out << "generation failed: " << err << Qt::endl;
        return false;
    }
    out << "generated " << g.notes << " notes in " << t.elapsed() / 1000 << " s" << Qt::endl;
    if (!db.settings().isEmbedded()) {
        // a server's own autovacuum would have analysed tables of this size long ago
        db.exec(QStringLiteral("VACUUM ANALYZE"));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The platform is set before QApplication is built, so the windows open without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("notes"), QStringLiteral("Notes to generate (default 1000000)."),
                 QStringLiteral("N"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("Folder that keeps the SQLite database."),
                 QStringLiteral("DIR"), QStringLiteral("/tmp/freight-bench-pages")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Runs per measurement (default 5)."),
                 QStringLiteral("K"), QStringLiteral("5")});
    p.addOption({QStringLiteral("engines"), QStringLiteral("sqlite, postgres or both (default)."),
                 QStringLiteral("E"), QStringLiteral("sqlite,postgres")});
    p.addOption({QStringLiteral("only"), QStringLiteral("lists, dialog or both (default)."),
                 QStringLiteral("WHAT"), QStringLiteral("lists,dialog")});
    for (const char* o : {"host", "port", "user"})
        p.addOption({QLatin1String(o),
                     QStringLiteral("A server of one's own (%1).").arg(QLatin1String(o)),
                     QStringLiteral("V")});
    p.process(app);
    const int notes = p.value(QStringLiteral("notes")).toInt();
    // runs is at least 1. A non-numeric value converts to 0 and becomes 1.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    const QStringList engines = p.value(QStringLiteral("engines")).split(QLatin1Char(','));
    const QStringList measured = p.value(QStringLiteral("only")).split(QLatin1Char(','));

    if (engines.contains(QStringLiteral("sqlite"))) {
        // The empty database lives in a temporary folder that is removed at the end of this block.
        // The 1k database lives in DIR/1k and the big one in DIR itself.
        QTemporaryDir emptyDir;
        const QString dir = p.value(QStringLiteral("dir"));
        const QString smallDir = dir + QStringLiteral("/1k");
        QDir().mkpath(smallDir);
        AppSettings emptySettings(emptyDir.path()), smallSettings(smallDir), bigSettings(dir);
        Database empty(emptySettings.database()), small(smallSettings.database()),
            big(bigSettings.database());
        // The first database that cannot be prepared ends the program with exit code 1.
        if (!prepare(empty, 0, false) || !prepare(small, 1000, true) || !prepare(big, notes, true))
            return 1;
        run(QStringLiteral("SQLite"), empty, small, big, runs, measured);
    }
    if (engines.contains(QStringLiteral("postgres"))) {
        std::unique_ptr<test::PostgresServer> server;
        DatabaseSettings e, s, b;
        // With --host, the three databases are created through the server's postgres database only
        // when pg_database does not list them yet. They are kept afterwards, so prepare finds them
        // filled on later runs.
        if (p.isSet(QStringLiteral("host"))) {
            e.driver = QStringLiteral("QPSQL");
            e.host = p.value(QStringLiteral("host"));
            e.port = p.value(QStringLiteral("port")).toInt();
            e.user = p.value(QStringLiteral("user"));
            // s and b copy the connection fields before each of the three gets its own name.
            s = b = e;
            e.name = QStringLiteral("fd_pages_empty");
            s.name = QStringLiteral("fd_pages_1k");
            b.name = QStringLiteral("fd_pages_big");
            for (const QString& name : {e.name, s.name, b.name}) {
                DatabaseSettings admin = e;
                admin.name = QStringLiteral("postgres");
                Database a(admin);
                if (a.open() &&
                    !a.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})
                         .isValid())
                    a.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                               .arg(name));
            }
        } else {
            // Without --host, a throwaway server gives three fresh databases. If it cannot start,
            // its reason is printed and the program exits with 1.
            server = std::make_unique<test::PostgresServer>();
            if (!server->ok()) {
                out << "no PostgreSQL server: " << server->reason() << Qt::endl;
                return 1;
            }
            e = server->freshDatabase();
            s = server->freshDatabase();
            b = server->freshDatabase();
        }
        Database empty(e), small(s), big(b);
        if (!prepare(empty, 0, false) || !prepare(small, 1000, true) || !prepare(big, notes, true))
            return 1;
        run(QStringLiteral("PostgreSQL"), empty, small, big, runs, measured);
    }
    return 0;
}
