// A station far from its server: the program's whole road driven through a delay proxy in
// front of a throwaway PostgreSQL server, at 0, 30 and 60 ms per round trip. For each action
// it reports the statements the program sent, the round trips they took and the time.
//
//   freight_bench_far [--notes N] [--runs K] [--delays 0,30,60] [--only
//   start,open,note,bill,steps,list,five]
//                     [--statements FILE] [--label TEXT]
//
// The database is set up as a network's server is (a login per person, `freightdesk --init`'s
// roles, grants, policies and triggers) over N generated notes (20,000 unless said), and the
// clerk, an administrator of 北京朝阳服务站, starts the program and logs in through the proxy.
// Each round starts the program anew; rounds run the delays in turns, K times; times are
// medians. The statements and round trips come from the proxy reading the protocol
// (tests/support/link_proxy.h).

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <cmath>
#include <map>
#include <memory>

#include "bench_common.h"
#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/server_rights.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "generator.h"
#include "support/link_proxy.h"
#include "support/postgres_server.h"
#include "support/ui_support.h"
#include "ui/app/commands.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/program_start.h"
#include "ui/common/prompts.h"
#include "ui/lookup/find_edit.h"
#include "ui/lookup/query_dialog.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/processing_window.h"

using namespace freight;
using namespace freight::bench;

namespace {

// Progress lines, warnings, the table and the closing JSON line all go to standard output through
// this one stream.
QTextStream out(stdout);

// The clerk's login: prepare() creates it, and each round types it into the login window.
const QString kLogin = QStringLiteral("farclerk");
const QString kPassword = QStringLiteral("Yuan-2026");
// Given to server::setUp as the first administrator's password; no round logs in with it.
const QString kFirstAdmin = QStringLiteral("Quay-First1");
// Each round's settings use this as Station/Name, and prepare() gives the clerk this station.
const QString kStation = QStringLiteral("北京朝阳服务站");

// Questions are answered yes; everything said is kept, to be shown with the action it came in.
class KeptPrompts : public PromptSeam {
public:
    // Every question is answered yes, so a confirmation never stops an action. Each text is kept
    // so measure() can list the prompts an action did not expect.
    bool show(const Prompt& p) override {
        said << p.text;
        return true;
    }
    // measure() clears this before each action and reads it afterwards. round() also prints it
    // when the login fails.
    QStringList said;
};

// What went by and how long it took, once.
struct Sample {
    // Copied from the proxy's counts after one action. handshake is the share of turns counted as
    // the connection's handshake. prepares is the number of PREPARE plus DEALLOCATE statements.
    qint64 statements = 0, turns = 0, handshake = 0, prepares = 0;
    // report() prints a figure of -1 as a dash and keeps -1 in the JSON.
    qint64 counterHeld = -1; // round trips a counter row was held (-1: none raised)
    // The wall time of the action in milliseconds, as timed() gives it.
    double ms = 0;
};

// One row of the report. The samples are kept apart by delay, so each delay's column takes the
// median of its own samples.
struct Action {
    QString name;
    std::map<int, QList<Sample>> byDelay; // round-trip delay (ms) → samples
    QStringList said;                     // unexpected prompts seen
};

// Drives the program through its windows over the proxy, one round per delay, and collects what
// each action cost. report() then turns the samples into the table and the JSON line.
class Bench {
public:
    // The prompt seam is replaced for the bench's whole life, so every prompt of every round lands
    // in m_prompts. The destructor uninstalls it.
    Bench(test::LinkProxy& proxy, DatabaseSettings server, QStringList only)
        : m_proxy(proxy), m_server(std::move(server)), m_only(std::move(only)) {
        m_prompts = std::make_shared<KeptPrompts>();
        PromptSeam::install(m_prompts);
    }
    ~Bench() { PromptSeam::install(nullptr); }

    void round(int delay, Database& admin);
    // A round whose figures are thrown away: the server's caches and the program's first start.
    void warmUp(Database& admin) {
        // With m_recording false, measure() still runs each action but keeps nothing. The warm-up
        // therefore starts, logs in and walks every wanted group once, at 0 ms.
        m_recording = false;
        round(0, admin);
        m_recording = true;
    }
    void report(int notes, int runs, const QList<int>& delays, const QString& label);

private:
    // m_only is the --only value split at commas. A group not named there is skipped in every
    // round, and a name with spaces around it matches no group.
    bool wanted(const char* group) const { return m_only.contains(QLatin1String(group)); }
    // Runs the action with the counts reset before it; recorded under the name when kept.
    void measure(const QString& name, bool keep, const std::function<void()>& f,
                 const QStringList& expected = {});
    // Three passes of posted events and event processing let work queued by a handler, and work
    // queued by that, run before the clock stops. This keeps it counted with the action that
    // caused it.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
    // Runs the command as the menu would, then takes the window for that command from the main
    // window. The cast gives null when that window is not a W.
    template <typename W> W* open(Command c) {
        m_main->runCommand(c);
        settle();
        return qobject_cast<W*>(m_main->openWindow(c));
    }
    // Closing the child windows between groups, and settling afterwards, lets the closes' own
    // traffic pass before the next measure() resets the counts.
    void closeAll() {
        m_main->closeChildren();
        settle();
    }
    void fillNote(TFBSM_SHXX* w);
    void note(bool keep, const QString& name);

    test::LinkProxy& m_proxy;
    DatabaseSettings m_server;
    QStringList m_only;
    std::shared_ptr<KeptPrompts> m_prompts;
    // The round-trip delay of the running round, in ms. measure() files each sample under it.
    int m_delay = 0;
    // Set only once the login window has come, and cleared before the program is torn down at the
    // end of round().
    TF_Main* m_main = nullptr;
    // Action names in the order they were first kept, which is the report's row order; the hash
    // alone has no order.
    QList<QString> m_order;
    QHash<QString, Action> m_actions;
    // The rows the 托运单录入 grid held after Ctrl+End, as left by the last round that ran the list
    // group.
    int m_arrivedRows = 0;
    bool m_recording = true;

public:
    QTextStream* m_texts = nullptr; // each action's statements, the first time it is measured
    // Names whose statements are already in m_texts, so the file gets each action once, from its
    // first kept sample.
    QStringList m_written;
};

// Finds a control by object name under w. A missing window or control is printed, and null is
// returned.
template <typename T = QLineEdit> T* c(QWidget* w, const char* name) {
    T* child = w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!child)
        out << "  no control " << name << Qt::endl;
    return child;
}

void Bench::measure(const QString& name, bool keep, const std::function<void()>& f,
                    const QStringList& expected) {
    // Prompts and proxy counts are reset immediately before f, so the figures hold only what f
    // caused. Work from earlier steps must already have been settled.
    m_prompts->said.clear();
    m_proxy.resetCounts();
    Sample s;
    s.ms = timed(f);
    const test::LinkCounts n = m_proxy.counts();
    s.statements = n.statements;
    s.turns = n.turns;
    s.handshake = n.handshakeTurns;
    // Counted by the statements' opening word, so only PREPARE and DEALLOCATE sent as statement
    // text are included.
    s.prepares =
        n.startingWith(QStringLiteral("PREPARE")) + n.startingWith(QStringLiteral("DEALLOCATE"));
    s.counterHeld = n.counterHeldTurns();
    // Unkept actions and the warm-up are timed and counted exactly as kept ones are; their sample
    // is simply dropped here.
    if (!keep || !m_recording)
        return;
    if (!m_actions.contains(name))
        m_order << name;
    Action& a = m_actions[name];
    a.name = name;
    a.byDelay[m_delay] << s;
    // The statement list goes out once per action, from whichever delay first kept it. Each
    // statement is preceded by the number of the round trip it went out in.
    if (m_texts && !m_written.contains(name)) {
        m_written << name;
        *m_texts << "## " << name << "\n";
        // each with the round trip it went out in
        for (qsizetype i = 0; i < n.texts.size(); ++i)
            *m_texts << n.textTurns.value(i) << "  " << n.texts[i].simplified() << "\n";
        *m_texts << Qt::endl;
    }
    // Prompts in expected are left out. Any other prompt is added to the action once, however many
    // rounds show it.
    for (const QString& t : std::as_const(m_prompts->said))
        if (!expected.contains(t) && !a.said.contains(t))
            a.said << t;
}

// A note to 上海 with two goods lines, typed into 托运单录入 as the road tests type it.
void Bench::fillNote(TFBSM_SHXX* w) {
    // The header fields are typed first. Each goods line then reuses the same line fields and is
    // committed with btnSaveLine.
    c(w, "edt_Send_name")->setText(QStringLiteral("京华电子"));
    c(w, "edt_Send_tel")->setText(QStringLiteral("010-64881234"));
    c<QComboBox>(w, "cbxRece_addr")->setCurrentText(QStringLiteral("上海"));
    c(w, "edtRece_name")->setText(QStringLiteral("周敏"));
    c(w, "edt_Rece_tel")->setText(QStringLiteral("021-63451234"));
    c<QComboBox>(w, "cbx_Step")->setCurrentText(QStringLiteral("普通"));
    c<QComboBox>(w, "cbx_Paytype")->setCurrentText(QStringLiteral("现金付"));
    c(w, "edt_Rece_unit")->setText(QStringLiteral("上海市黄浦区南京东路300号"));
    // 200 total with 150 prepaid leaves the 50 typed as the unpaid part.
    c(w, "edt_Tatl_fund")->setText(QStringLiteral("200"));
    c(w, "edt_Befor_fund")->setText(QStringLiteral("150"));
    c(w, "edt_Result_fund")->setText(QStringLiteral("50"));
    // Per line: goods name, amount, weight, volume and the value for edt_Bjje. Two lines give the
    // count note() checks.
    const char* lines[][5] = {{"方便面", "4", "10", "0.2", "240"},
                              {"矿泉水", "6", "18", "0.3", "90"}};
    for (const auto& l : lines) {
        c(w, "edt_T_goods_name")->setText(QString::fromUtf8(l[0]));
        c<QComboBox>(w, "cbx_T_unit")->setEditText(QStringLiteral("箱"));
        c<QComboBox>(w, "cbx_T_character")->setEditText(QStringLiteral("普通货物"));
        c(w, "edt_T_amount")->setText(QString::fromUtf8(l[1]));
        c(w, "edt_T_weight")->setText(QString::fromUtf8(l[2]));
        c(w, "edt_Volume")->setText(QString::fromUtf8(l[3]));
        c(w, "edt_Bjje")->setText(QString::fromUtf8(l[4]));
        c<QSpinBox>(w, "spnStorday")->setValue(180);
        c<QPushButton>(w, "btnSaveLine")->click();
        // Settling after each line's save lets the window take that line in before the next line's
        // fields are overwritten.
        settle();
    }
}

// 增加 and 确定 of a note with two lines in an open 托运单录入.
void Bench::note(bool keep, const QString& name) {
    // Both callers run the 托运单录入 command before calling note(); here the window is only taken from
    // the main window. If it is not a TFBSM_SHXX, the note is skipped.
    auto* w = qobject_cast<TFBSM_SHXX*>(m_main->openWindow(Command::ConsignmentEntry));
    if (!w) {
        out << "  托运单录入 did not open" << Qt::endl;
        return;
    }
    // With no name, the 增加 press is kept as a row of its own. The five-windows call passes a name
    // and keeps only the save, under that name.
    measure(QStringLiteral("托运单录入 增加"), keep && name.isEmpty(), [&] {
        w->toolButton(QStringLiteral("New_ToolButton"))->click();
        settle();
    });
    fillNote(w);
    // A line count other than 2 is printed, but the save is still measured.
    if (w->goodsLineCount() != 2)
        out << "  the note has " << w->goodsLineCount() << " lines, not 2" << Qt::endl;
    measure(name.isEmpty() ? QStringLiteral("note with 2 lines, 确定") : name, keep, [&] {
        w->toolButton(QStringLiteral("Save_ToolButton"))->click();
        settle();
    });
}

void Bench::round(int delay, Database& admin) {
    m_delay = delay;
    // The proxy gets half the round-trip figure. A 60 ms round gives setDelayMs(30), and the rows
    // are still filed under 60.
    m_proxy.setDelayMs(delay / 2);
    // the station's program folder: its system.ini reaches the server through the proxy
    QTemporaryDir folder;
    // A new temporary folder each round means the program starts anew from its assets, with
    // nothing left from the last round. The folder goes when round() returns.
    test::copyProgramAssets(folder.path());
    AppSettings settings(folder.path());
    settings.check();
    settings.setValue(QStringLiteral("Database/Driver"), QStringLiteral("QPSQL"));
    settings.setValue(QStringLiteral("Database/Host"), QStringLiteral("127.0.0.1"));
    // Host and port name the proxy, not the server, so all the program sends is counted and
    // delayed. Only the database name comes from m_server.
    settings.setValue(QStringLiteral("Database/Port"), QString::number(m_proxy.port()));
    settings.setValue(QStringLiteral("Database/Name"), m_server.name);
    // No user is stored; the clerk's name and password are typed into the login window below.
    settings.setValue(QStringLiteral("Database/User"), QString());
    settings.setValue(QStringLiteral("Station/Name"), kStation);
    // db is handed to ProgramStart and is closed last, after the program has been destroyed.
    Database db(settings.database());
    std::unique_ptr<ProgramStart> start;
    TF_logon* login = nullptr;
    // Gives the first visible TF_logon among the top-level windows, or null when none shows yet.
    const auto loginShown = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<TF_logon*>(w); l && l->isVisible())
                return l;
        return static_cast<TF_logon*>(nullptr);
    };
    // Covers building ProgramStart up to a visible login window, polled for at most 20 s. If
    // start() fails, login stays null and the round ends below.
    measure(QStringLiteral("start to the login window"), wanted("start"), [&] {
        start = std::make_unique<ProgramStart>(db, settings, TF_Main::Options{false, true});
        if (!start->start())
            return;
        QElapsedTimer wait;
        wait.start();
        while (!(login = loginShown()) && wait.elapsed() < 20000) {
            start->window()->activateWindow();
            settle();
        }
    });
    // Without a login window, nothing later in the round runs. start is released by its unique_ptr
    // and the folder by its destructor.
    if (!login) {
        out << "  no login window came" << Qt::endl;
        return;
    }
    // m_main is set only after the login window came, so open(), closeAll() and note() work on
    // this round's program.
    m_main = start->window();
    measure(QStringLiteral("log in (to the navigation map)"), wanted("start"), [&] {
        c(login, "edt_USER")->setText(kLogin);
        c(login, "edt_PASS")->setText(kPassword);
        c<QPushButton>(login, "btn_OK")->click();
        settle();
    });
    // A failed login is printed with the prompts it raised and the login window's message label,
    // and every later group is skipped.
    if (!m_main->isLoggedIn()) {
        out << "  the login failed: " << m_prompts->said.join(QStringLiteral(" / ")) << " "
            << c<QWidget>(login, "lblMessage")->property("text").toString() << Qt::endl;
        return;
    }

    if (wanted("open")) {
        // Eight windows, each opened by its command and closed again, so every open starts from
        // the navigation map alone.
        for (Command cmd : {Command::ConsignmentEntry, Command::ConsignmentProcessing,
                            Command::Dispatch, Command::Completion, Command::TicketBrowser,
                            Command::Arrival, Command::ConsigneeNotice, Command::Handover}) {
            measure(QStringLiteral("open %1").arg(commandCaption(cmd)), true, [&] {
                m_main->runCommand(cmd);
                settle();
            });
            closeAll();
        }
    }

    if (wanted("note")) {
        // The count is read over the admin connection, which bypasses the proxy. The check adds
        // nothing to the measured figures, and exactly one more note means the save went through.
        const qint64 before =
            admin.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_order")).toLongLong();
        open<QWidget>(Command::ConsignmentEntry);
        note(true, QString());
        if (admin.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_order")).toLongLong() !=
            before + 1)
            out << "  the note was not stored" << Qt::endl;
        closeAll();
    }

    if (wanted("steps")) {
        // 审核 must turn one note into one job ticket. Its question and its notice are passed as
        // expected prompts, so they are not reported.
        auto* w = open<Tfrm_get>(Command::ConsignmentProcessing);
        const qint64 before =
            admin.scalar(QStringLiteral("SELECT COUNT(*) FROM P_Task_ticket")).toLongLong();
        if (w)
            measure(QStringLiteral("审核 (a note into a job ticket)"), true,
                    [&] {
                        w->button(QStringLiteral("btn_check"))->click();
                        settle();
                    },
                    {QStringLiteral("真的审核吗"), QStringLiteral("已经审核")});
        if (admin.scalar(QStringLiteral("SELECT COUNT(*) FROM P_Task_ticket")).toLongLong() !=
            before + 1)
            out << "  审核 made no job ticket" << Qt::endl;
        closeAll();
        auto* done = open<TFBSM_tydwc>(Command::Completion);
        if (done) {
            // Counts bills in the Departed status over the admin connection. 起运 must raise it by
            // one, and 完成 must bring it back to where it started.
            const auto departed = [&] {
                return admin
                    .scalar(QStringLiteral("SELECT COUNT(*) FROM Move_order WHERE status = ?"),
                            {status::Departed})
                    .toLongLong();
            };
            const qint64 onTheRoad = departed();
            measure(QStringLiteral("起运 + 确定"), true, [&] {
                done->toolButton(QStringLiteral("Edit_ToolButton"))->click();
                settle();
                done->toolButton(QStringLiteral("Save_ToolButton"))->click();
                settle();
            });
            if (departed() != onTheRoad + 1)
                out << "  起运 departed no bill" << Qt::endl;
            // The status box is switched to Departed before 完成, so the 完成 that follows works among
            // departed bills.
            c<QComboBox>(done, "cbxStaTus")->setCurrentText(status::Departed);
            settle();
            measure(QStringLiteral("完成 + 确定"), true, [&] {
                done->toolButton(QStringLiteral("New_ToolButton"))->click();
                settle();
                done->toolButton(QStringLiteral("Save_ToolButton"))->click();
                settle();
            });
            if (departed() != onTheRoad)
                out << "  完成 completed no bill" << Qt::endl;
        }
        closeAll();
    }

    if (wanted("bill")) {
        // the place with the most job tickets waiting for a bill
        QString place = QStringLiteral("上海");
        // The destination with the most unprocessed job tickets, found by grouping them by
        // Rece_addr and taking the largest group.
        QSqlQuery q = admin.select(
            QStringLiteral("SELECT Rece_addr, COUNT(*) FROM P_Task_ticket WHERE status = ? "
                           "GROUP BY Rece_addr ORDER BY COUNT(*) DESC LIMIT 1"),
            {status::Unprocessed});
        if (q.next()) {
            place = q.value(0).toString();
        }
        // Releases the query's result before the admin connection runs its next statements.
        q.finish();
        // three at least: notes waiting there are processed beside (not through the proxy)
        const QList<QSqlRecord> waiting =
            admin.rows(QStringLiteral("SELECT Otrans_id FROM O_Trans_order WHERE status = ? AND "
                                      "Rece_addr = ? ORDER BY Otrans_id "
                                      "LIMIT 3"),
                       {status::Unprocessed, place});
        // processNote runs straight on the admin connection with an empty Session, so making these
        // tickets costs the measured bill nothing.
        for (const QSqlRecord& r : waiting)
            road::processNote(admin, Session(), r.value(0).toLongLong());
        const qint64 before =
            admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Move_order")).toLongLong();
        auto* w = open<TFBSM_tydqy>(Command::Dispatch);
        if (w) {
            measure(QStringLiteral("运输单起运 增加"), true, [&] {
                w->toolButton(QStringLiteral("New_ToolButton"))->click();
                settle();
            });
            // Choosing the destination fills the ticket grid. Its first three rows are then
            // selected whole, and dropOnBill moves them onto the bill.
            c<QComboBox>(w, "cbxRece_addr")->setCurrentText(place);
            settle();
            auto* tickets = c<QTableView>(w, "grdP_Task_ticket");
            tickets->setFocus();
            tickets->clearSelection();
            for (int r = 0; r < 3 && r < tickets->model()->rowCount(); ++r)
                tickets->selectionModel()->select(tickets->model()->index(r, 0),
                                                  QItemSelectionModel::Select |
                                                      QItemSelectionModel::Rows);
            w->dropOnBill();
            // The driver answers the vehicle lookup's Tfrm_find by picking the first row of its
            // grid and confirming. It is cleared right after, so no later lookup is answered this
            // way.
            TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
                auto* grid = d.findChild<QTableView*>(QStringLiteral("dbg_Main"));
                grid->setCurrentIndex(grid->model()->index(0, 0));
                d.confirm();
            });
            w->vehicleLookup();
            TQVRFINDEDIT::setDialogDriver({});
            c<QComboBox>(w, "cbxpay_type")->setCurrentText(QStringLiteral("现金"));
            c(w, "edt_Tatl_fund")->setText(QStringLiteral("500"));
            c(w, "edt_Befor_fund")->setText(QStringLiteral("200"));
            settle();
            // Three rows in the bill's grid mean all three selected tickets landed. Any other
            // count is printed, and the bill is still saved.
            const int lines = c<QTableView>(w, "grdMove_ticket")->model()->rowCount();
            if (lines != 3)
                out << "  the bill has " << lines << " lines, not 3" << Qt::endl;
            measure(QStringLiteral("bill with 3 tickets, 确定"), true, [&] {
                w->toolButton(QStringLiteral("Save_ToolButton"))->click();
                settle();
            });
        }
        if (admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Move_order")).toLongLong() !=
            before + 1)
            out << "  the bill was not stored" << Qt::endl;
        closeAll();
    }

    if (wanted("list")) {
        // 托运单录入's list of the notes arrived over the last four years, read a page at a
        // time as its grid shows it
        auto* w = open<TFBSM_SHXX>(Command::ConsignmentEntry);
        auto* grid = c<QTableView>(w, "grdO_Trans_order");
        if (grid) {
            // The date filter reaches back four years so the list is long. Only the status change
            // to 已到达 is timed.
            c<QDateEdit>(w, "dtpFIs_date")->setDate(QDate::currentDate().addYears(-4));
            settle();
            measure(QStringLiteral("a list's filter changed (托运单录入: 已到达)"), true, [&] {
                c<QComboBox>(w, "cbxStaTus")->setCurrentText(status::Arrived);
                settle();
            });
            // the call the grid makes when it is scrolled to its last row
            measure(QStringLiteral("next page of a list"), true, [&] {
                grid->model()->fetchMore(QModelIndex());
                settle();
            });
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            // Ctrl+End moves to the last row, so the grid reads every remaining page. The row
            // count afterwards is what the report calls rows read.
            measure(QStringLiteral("Ctrl+End over the arrived notes"), true, [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                QApplication::sendEvent(grid, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
                QApplication::sendEvent(grid, &release);
                settle();
            });
            m_arrivedRows = grid->model()->rowCount();
        }
        closeAll();
    }

    if (wanted("five")) {
        // Four other windows are opened and left open, then 托运单录入 last. The note saved next is
        // measured with five windows open, to set beside the plain note row.
        for (Command cmd : {Command::ConsignmentProcessing, Command::Dispatch, Command::Completion,
                            Command::TicketBrowser, Command::ConsignmentEntry})
            m_main->runCommand(cmd);
        settle();
        note(true, QStringLiteral("note with 2 lines, 确定, five windows open"));
        closeAll();
    }

    // Teardown runs in order: the pointer is cleared, the program destroyed and its events
    // settled, and only then is the database closed.
    m_main = nullptr;
    start.reset();
    settle();
    db.close();
}

// Under 100 ms one decimal is kept, above that none: 37.46 prints 37.5 and 412.3 prints 412.
QString ms0(double v) {
    return QString::number(v, 'f', v < 100 ? 1 : 0);
}

void Bench::report(int notes, int runs, const QList<int>& delays, const QString& label) {
    out << "\n## " << notes << " notes, " << runs << (runs == 1 ? " run" : " runs, medians")
        << "; Ctrl+End read " << m_arrivedRows
        << " rows\n\n| action | statements | round trips | of them the connection's handshake | "
           "PREPARE/DEALLOCATE | round trips a counter row is held |";
    for (int d : delays)
        out << " " << d << " ms |";
    out << "\n|---|---|---|---|---|---|";
    for (int i = 0; i < delays.size(); ++i)
        out << "---|";
    out << "\n";
    QJsonArray rows;
    // a count as one figure when every round gave the same, else each delay's median
    const auto figure = [&](const Action& a, qint64 Sample::*field) {
        QStringList each;
        QJsonArray values;
        for (int d : delays) {
            QList<double> v;
            // A delay with no samples gives an empty list, whose median() is 0.
            for (const Sample& s : a.byDelay.count(d) ? a.byDelay.at(d) : QList<Sample>())
                v << double(s.*field);
            each << QString::number(qint64(median(v)));
            values << qint64(median(v));
        }
        // Equal medians collapse, keeping first occurrences. 12, 12, 12 prints 12, and 12, 14, 12
        // prints "12 / 14"; the JSON keeps one value per delay.
        each.removeDuplicates();
        return std::pair{each.join(QStringLiteral(" / ")), values};
    };
    for (const QString& name : std::as_const(m_order)) {
        const Action& a = m_actions[name];
        const auto [statements, sv] = figure(a, &Sample::statements);
        const auto [turns, tv] = figure(a, &Sample::turns);
        const auto [handshake, hv] = figure(a, &Sample::handshake);
        const auto [prepares, pv] = figure(a, &Sample::prepares);
        const auto [held, cv] = figure(a, &Sample::counterHeld);
        out << "| " << name << " | " << statements << " | " << turns << " | " << handshake << " | "
            << prepares << " | " << (held == QLatin1String("-1") ? QStringLiteral("—") : held)
            << " |";
        QJsonArray times;
        for (int d : delays) {
            QList<double> v;
            for (const Sample& s : a.byDelay.count(d) ? a.byDelay.at(d) : QList<Sample>())
                v << s.ms;
            out << " " << ms0(median(v)) << " |";
            // JSON times are rounded to one decimal: 37.46 becomes 37.5.
            times << std::round(median(v) * 10) / 10;
        }
        out << "\n";
        rows << QJsonObject{{QStringLiteral("action"), name},
                            {QStringLiteral("statements"), sv},
                            {QStringLiteral("round_trips"), tv},
                            {QStringLiteral("handshake_round_trips"), hv},
                            {QStringLiteral("prepare_deallocate"), pv},
                            {QStringLiteral("counter_held_round_trips"), cv},
                            {QStringLiteral("ms"), times}};
    }
    // The heading is written only once, before the first action that heard an unexpected prompt.
    bool anySaid = false;
    for (const QString& name : std::as_const(m_order))
        if (!m_actions[name].said.isEmpty()) {
            if (!anySaid)
                out << "\nsaid during the actions:\n";
            anySaid = true;
            out << "- " << name << ": " << m_actions[name].said.join(QStringLiteral(" / ")) << "\n";
        }
    QJsonArray delayList;
    for (int d : delays)
        delayList << d;
    // One compact JSON line ends the output, with the same medians as the table, for tools to
    // read.
    out << "\n"
        << QJsonDocument(QJsonObject{{QStringLiteral("bench"), QStringLiteral("far")},
                                     {QStringLiteral("label"), label},
                                     {QStringLiteral("notes"), notes},
                                     {QStringLiteral("runs"), runs},
                                     {QStringLiteral("delays_ms"), delayList},
                                     {QStringLiteral("arrived_rows"), m_arrivedRows},
                                     {QStringLiteral("rows"), rows}})
               .toJson(QJsonDocument::Compact)
        << Qt::endl;
}

// The server's database as a network's: the demo master data, the generated history, the
// login per person, and the clerk.
bool prepare(Database& admin, int notes) {
    QString error;
    if (!admin.open() || !demo::seed(admin, &error)) {
        // The seed's own error is printed when it gave one, else the connection's last error.
        out << "seed: " << (error.isEmpty() ? admin.lastError() : error) << Qt::endl;
        return false;
    }
    QElapsedTimer t;
    t.start();
    Generated g;
    // A notes count of 0 skips generation and keeps only the demo data.
    if (notes > 0 && !generate(admin, notes, &g, &error)) {
        out << "generation failed: " << error << Qt::endl;
        return false;
    }
    admin.exec(QStringLiteral("VACUUM ANALYZE")); // as the server's autovacuum would have by now
    server::SetupReport report;
    // The roles, grants, policies and triggers are set up over data that is already in place.
    if (!server::setUp(admin, kFirstAdmin, &report, &error)) {
        out << "server set-up: " << error << Qt::endl;
        return false;
    }
    UserAccount u;
    u.login = kLogin;
    u.displayName = QStringLiteral("远站文员");
    u.station = kStation;
    u.role = Role::Admin;
    // The clerk is added as an administrator of kStation with an empty Session. must_change is
    // then cleared, so each round's login is like any other.
    const std::optional<qint64> id = users::add(admin, Session(), u, kPassword, &error);
    if (!id || !admin.exec(QStringLiteral("UPDATE app_user SET must_change = 0 WHERE user_id = ?"),
                           {*id})) {
        out << "the clerk: " << (error.isEmpty() ? admin.lastError() : error) << Qt::endl;
        return false;
    }
    // The time covers generation, VACUUM ANALYZE, set-up and the clerk, not the seed.
    out << "generated " << g.notes << " notes and set the server up in " << t.elapsed() / 1000
        << " s" << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the windows be created, shown and clicked without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("notes"), QStringLiteral("Notes to generate (default 20000)."),
                 QStringLiteral("N"), QStringLiteral("20000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Rounds per delay (default 1)."),
                 QStringLiteral("K"), QStringLiteral("1")});
    p.addOption({QStringLiteral("delays"),
                 QStringLiteral("Round-trip delays in ms (default 0,30,60)."), QStringLiteral("MS"),
                 QStringLiteral("0,30,60")});
    p.addOption({QStringLiteral("only"),
                 QStringLiteral("start, open, note, bill, steps, list, five (default all)."),
                 QStringLiteral("WHAT"), QStringLiteral("start,open,note,bill,steps,list,five")});
    p.addOption({QStringLiteral("label"),
                 QStringLiteral("What was measured (a commit, say), for the JSON line."),
                 QStringLiteral("TEXT")});
    p.addOption({QStringLiteral("statements"),
                 QStringLiteral("Writes each action's statements to the file."),
                 QStringLiteral("FILE")});
    p.process(app);
    const int notes = p.value(QStringLiteral("notes")).toInt();
    // Any value below 1, or a non-number, gives one run.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    QList<int> delays;
    // Each comma-separated field goes through toInt, so a field that is not a number becomes a 0
    // ms delay.
    for (const QString& d : p.value(QStringLiteral("delays")).split(QLatin1Char(',')))
        delays << d.toInt();

    test::PostgresServer server;
    if (!server.ok()) {
        out << "no PostgreSQL server: " << server.reason() << Qt::endl;
        return 1;
    }
    // admin connects to the fresh database directly. Only the program's rounds go through the
    // proxy.
    const DatabaseSettings s = server.freshDatabase();
    Database admin(s);
    if (!prepare(admin, notes))
        return 1;
    // The proxy listens on a port of its own and forwards to the server's host and port; round()
    // reads that port.
    test::LinkProxy proxy(s.host, s.port);
    QString error;
    if (!proxy.start(&error)) {
        out << "proxy: " << error << Qt::endl;
        return 1;
    }
    Bench bench(proxy, s, p.value(QStringLiteral("only")).split(QLatin1Char(',')));
    QFile textsFile(p.value(QStringLiteral("statements")));
    QTextStream texts(&textsFile);
    // The stream is handed to the bench only when --statements is set and the file opened.
    // Otherwise no statements are written.
    if (p.isSet(QStringLiteral("statements")) &&
        textsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench.m_texts = &texts;
    QElapsedTimer total;
    total.start();
    out << "warming up" << Qt::endl;
    bench.warmUp(admin);
    // Delays take turns within each run. With runs 2 and delays 0,30,60 the order is
    // 0,30,60,0,30,60, giving each action two samples per delay.
    for (int r = 0; r < runs; ++r)
        for (int d : delays) {
            out << "round " << r + 1 << " at " << d << " ms" << Qt::endl;
            bench.round(d, admin);
        }
    bench.report(notes, runs, delays, p.value(QStringLiteral("label")));
    // Includes the warm-up round.
    out << "rounds took " << total.elapsed() / 1000 << " s" << Qt::endl;
    return 0;
}
