// Writing side by side and writing alone.
//
// 1. 1, 2 and 4 clerk processes (freight_clerk_driver) enter, process, load, depart and
//    complete on one database: units of work committed per second, conflicts and failures.
// 2. One process takes notes through tickets, bills, departure and completion with the core
//    calls the windows make, and again with plain statements prepared once, one
//    transaction per document: the same rows, timed per step, as a ratio.
//
//   freight_bench_writers [--notes-per-writer N] [--flow-notes N] [--engines sqlite,pg] [--dir DIR]
//
// PostgreSQL runs on a throwaway local cluster (Unix socket, fsync off); SQLite in DIR or a
// temporary folder.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <memory>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/draft_saves.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/clerk_documents.h"
#include "support/postgres_server.h"

using namespace freight;
namespace docs = freight::test::documents;
using freight::test::PostgresServer;

namespace {

// Tables and failure messages all go to standard output through this one stream; Qt::endl flushes
// each line, so a failure message is not left behind in the buffer when fail() exits.
QTextStream out(stdout);

// Prints the reason and ends the process with code 1 at once. std::exit does not unwind the stack,
// so local objects such as open databases, the temporary folder and the PostgreSQL server object
// are not destroyed on this path.
[[noreturn]] void fail(const QString& why) {
    out << "failed: " << why << Qt::endl;
    std::exit(1);
}

// A bill is made once five processed notes of one place are waiting. PlainFlow's ticket-loading
// statement has exactly five id placeholders, so changing this count means changing that statement
// too.
constexpr int kTicketsPerBill = 5;
// Note i goes to place i % 5. With five places and five tickets per bill, each place gets a bill
// every 25 notes: notes 0, 5, 10, 15 and 20 fill the first place's bill, and that bill is saved
// right after note 20 is processed.
const QStringList kPlaces = {QStringLiteral("上海"), QStringLiteral("广州"), QStringLiteral("成都"),
                             QStringLiteral("武汉"), QStringLiteral("沈阳")};

// One database engine under test. fresh() gives each run its own seeded database and drop()
// removes it, so runs never share rows.
struct Engine {
    QString label;
    QString driver;
    // Null for SQLite. fresh() and the caller use it to choose between a server database and a
    // file.
    PostgresServer* server = nullptr;
    // Folder for the SQLite files.
    QString dir;
    // Numbers the SQLite files so that every fresh() gets a new one: writers1.db, then
    // writers2.db, and so on.
    int files = 0;

    // A new database with the schema and master data, closed again.
    DatabaseSettings fresh() {
        // On a server the settings come from the server object. Otherwise only the path is set.
        DatabaseSettings s;
        if (server)
            s = server->freshDatabase();
        else
            s.path = QDir(dir).filePath(QStringLiteral("writers%1.db").arg(++files));
        // The Database is opened and seeded here and goes out of scope at return, so the caller
        // gets settings for a closed database. A failure message joins the open error and the seed
        // error.
        Database db(s);
        QString err;
        if (!db.open() || !demo::seed(db, &err))
            fail(db.lastError() + err);
        return s;
    }

    // Drops a database when its run is over, so that no cleaning up after it (autovacuum on
    // the server) falls into the next run.
    void drop(const DatabaseSettings& s) {
        // An embedded database is its file plus the engine's write-ahead log and shared-memory
        // side files, and all three are removed.
        if (s.isEmbedded()) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(s.path + QLatin1String(suffix));
            return;
        }
        // The connection name is made from the database name so that it cannot clash with another
        // Qt connection in this process.
        const QString name = QStringLiteral("drop-") + s.name;
        {
            // The handle lives in its own block so it is destroyed before removeDatabase. Qt
            // expects no handle to a connection to be alive when that connection is removed.
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            admin.setHostName(s.host);
            admin.setPort(s.port);
            admin.setUserName(s.user);
            // The connection goes to the maintenance database because PostgreSQL will not drop the
            // database a session is connected to.
            admin.setDatabaseName(QStringLiteral("postgres"));
            // The name is quoted so a generated database name is taken as one identifier.
            if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE ") +
                                                        Dialect::quoteIdentifier(s.name)))
                fail(QStringLiteral("cannot drop database %1").arg(s.name));
            admin.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

// --- 1. clerks side by side ---------------------------------------------------------------

// One run of n clerks on a fresh database: the clerks' summed counts, and the wall time.
struct Run {
    // The clerks' JSON tallies, added key by key.
    QJsonObject sum;
    double secs = 0;
    // Units of work per second over the run's wall time. For example, 1,200 saves in 4 s give 300.
    double unitsPerSec() const { return sum[QStringLiteral("saves")].toInt() / secs; }
};

// All n clerks are started before any is waited on, so they write to the one database at the same
// time. Each clerk gets its own number and seed.
Run clerksRun(Engine& e, int n, int notesPerWriter) {
    const DatabaseSettings s = e.fresh();
    QList<std::shared_ptr<QProcess>> clerks;
    QElapsedTimer clock;
    // The clock starts after fresh(), so seeding the database is not timed, but clerk process
    // start-up is.
    clock.start();
    for (int k = 1; k <= n; ++k) {
        auto p = std::make_shared<QProcess>();
        p->start(QStringLiteral(FREIGHT_CLERK_DRIVER),
                 docs::driverArguments(s) +
                     QStringList{QStringLiteral("--clerk"), QString::number(k),
                                 QStringLiteral("--notes"), QString::number(notesPerWriter),
                                 QStringLiteral("--bills"), QStringLiteral("shared"),
                                 QStringLiteral("--seed"), QString::number(k)});
        clerks << p;
    }
    Run r;
    // Waiting in start order does not change the wall time, because the clock is read only after
    // the last clerk has finished.
    for (const auto& p : clerks) {
        if (!p->waitForFinished(-1) || p->exitStatus() != QProcess::NormalExit)
            fail(QStringLiteral("a clerk crashed: ") +
                 QString::fromLocal8Bit(p->readAllStandardError()));
        // Counts are summed over clerks, except the clerk's own number. For example, saves of 300
        // and 320 make 620. The keys read later are saves, notes_saved, failures, bill_conflicts
        // and state_conflicts.
        const QJsonObject tally = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
        for (auto it = tally.begin(); it != tally.end(); ++it)
            if (it.key() != QLatin1String("clerk"))
                r.sum[it.key()] = r.sum[it.key()].toInt() + it.value().toInt();
        // A clerk's error output is passed on after its tally has been counted.
        const QByteArray err = p->readAllStandardError();
        if (!err.isEmpty())
            out << err;
    }
    // The time is read before drop(), so removing the database is not counted.
    r.secs = clock.nsecsElapsed() / 1e9;
    e.drop(s);
    return r;
}

// Each count of clerks five times, in turn with the others, so that load from the rest of
// the machine falls on all of them; the median run is shown, failures of all runs.
void writers(Engine& e, int notesPerWriter) {
    const QList<int> counts{1, 2, 4};
    QHash<int, QList<Run>> runs;
    // The five repetitions run in turn across the clerk counts (1, 2, 4, 1, 2, 4, …), making 15
    // runs, each on a fresh database.
    for (int rep = 0; rep < 5; ++rep)
        for (int n : counts)
            runs[n] << clerksRun(e, n, notesPerWriter);
    for (int n : counts) {
        QList<Run> rs = runs[n];
        // Failures are added over all five runs. Every other column comes from the median run
        // alone.
        int failures = 0;
        for (const Run& r : rs)
            failures += r.sum[QStringLiteral("failures")].toInt();
        // Runs are sorted by units per second, and index 2 of the five is the median.
        std::sort(rs.begin(), rs.end(),
                  [](const Run& a, const Run& b) { return a.unitsPerSec() < b.unitsPerSec(); });
        const Run& m = rs.at(rs.size() / 2);
        // Notes per second is notes saved over the median run's wall time. Conflicts are that
        // run's bill conflicts plus state conflicts.
        const int notes = m.sum[QStringLiteral("notes_saved")].toInt();
        out << "| " << e.label << " | " << n << " | " << notes << " | "
            << m.sum[QStringLiteral("saves")].toInt() << " | " << QString::number(m.secs, 'f', 2)
            << " | " << qRound(m.unitsPerSec()) << " | " << qRound(notes / m.secs) << " | "
            << m.sum[QStringLiteral("bill_conflicts")].toInt() +
                   m.sum[QStringLiteral("state_conflicts")].toInt()
            << " | " << failures << " |" << Qt::endl;
    }
}

// --- 2. one writer: core calls against plain statements ----------------------------------

enum Step { NewNote, NoteSave, Processing, NewBill, BillSave, Departure, Completion, Steps };
// Indexed by Step, so the names have to stay in the enum's order. Steps sizes the arrays.
const char* const kStepNames[Steps] = {"new note (the number shown)",
                                       "note saved (2 lines)",
                                       "note processed into a ticket",
                                       "new bill (the number shown)",
                                       "bill saved (5 tickets)",
                                       "bill departed",
                                       "bill completed"};

struct Timing {
    // Nanoseconds per step, summed over every time that step ran.
    qint64 ns[Steps] = {};
    // How often each step ran. The bill steps run once per five notes of a place.
    int count[Steps] = {};
    // The whole flow, or only its writes (without the numbers new drafts show).
    qint64 total(bool withNewDrafts = true) const {
        // Sums the chosen steps' nanoseconds in step order.
        qint64 t = 0;
        for (int s = 0; s < Steps; ++s)
            if (withNewDrafts || (s != NewNote && s != NewBill))
                t += ns[s];
        return t;
    }
};

// One note's way through the flow, and every fifth note of a place its bill's, written
// either through the core or with plain statements. Both ways draw the same documents.
class Flow {
public:
    // The station place is dereferenced without a check, so the database must already have one.
    // Each seeded database made by fresh() is expected to have it.
    explicit Flow(Database& db) : m_db(db), m_home(*consignment::currentStationPlace(db)) {}
    virtual ~Flow() = default;

    // Runs one note through entry, saving and processing, and once five tickets of its place are
    // waiting, a bill through saving, departure and completion. Each step is timed on its own.
    void note(int i) {
        const QString place = kPlaces.at(i % kPlaces.size());
        // The goods lines come from this flow's own generator. Every flow seeds it alike and calls
        // note(i) for i in the same rising order, so all three ways draw the same documents.
        const QList<consignment::GoodsLine> lines = docs::goodsLines(m_rng);
        const consignment::NoteHeader h = docs::noteHeader(1, place, lines);
        int noteId = 0;
        timed(NewNote, [&] { newNote(); });
        timed(NoteSave, [&] { noteId = saveNote(h, lines); });
        // This is a reference into m_waiting, so tickets gather per place across calls.
        QList<qint64>& waiting = m_waiting[place];
        timed(Processing, [&] { waiting << processNote(noteId); });
        // Tickets left under five never get a bill. With 10,003 notes, the last three stay
        // waiting. With 10,000 notes, each place gets 2,000 notes and 400 bills, so 2,000 bills in
        // all.
        if (waiting.size() < kTicketsPerBill)
            return;
        int billId = 0;
        timed(NewBill, [&] { newBill(); });
        timed(BillSave, [&] {
            // The waiting list always holds exactly five tickets here, which matches the five
            // placeholders of the plain load statement.
            billId = saveBill(docs::bill(1, m_home, place, int(waiting.size())), waiting);
        });
        // The list is emptied only after the save, because saveBill still reads it.
        waiting.clear();
        timed(Departure, [&] { depart(billId); });
        timed(Completion, [&] { complete(billId); });
    }

    const Timing& timing() const { return m_t; }

protected:
    // A new draft as 增加 makes it: the core reads the number it will show; the plain way has
    // nothing to show.
    virtual void newNote() {}
    virtual void newBill() {}
    virtual int saveNote(const consignment::NoteHeader& h,
                         const QList<consignment::GoodsLine>& lines) = 0;
    virtual int processNote(int noteId) = 0;
    virtual int saveBill(const road::Bill& b, const QList<qint64>& tickets) = 0;
    virtual void depart(int billId) = 0;
    virtual void complete(int billId) = 0;

    Database& m_db;
    // A default-constructed session, shared by every save, process, departure and completion of
    // this flow.
    const Session m_session; // no login: the administrator, as on the command line
    QString m_home;

private:
    // Adds the step's elapsed time and one count. A failing step ends the program through fail(),
    // so the timings never hold a partial step.
    template <typename F> void timed(Step s, F&& f) {
        QElapsedTimer c;
        c.start();
        f();
        m_t.ns[s] += c.nsecsElapsed();
        ++m_t.count[s];
    }

    // The same seed in every flow is what lets footprint() find identical rows in all three
    // databases.
    QRandomGenerator m_rng{42};
    // Per place, the tickets that are processed but not yet on a bill.
    QHash<QString, QList<qint64>> m_waiting;
    Timing m_t;
};

// Through the core: what the entry, processing, dispatch and completion windows call,
// including the number each new draft shows before its save.
class CoreFlow : public Flow {
public:
    using Flow::Flow;

protected:
    // The draft is made in its own timed step before the save. saveNote relies on note() having
    // called this first, because it dereferences m_note.
    void newNote() override {
        m_note = consignment::NoteDraft::create(m_db, &m_err);
        if (!m_note)
            fail(m_err);
    }
    // The same pattern for bills: saveBill relies on this draft having been made first.
    void newBill() override {
        m_bill = road::BillDraft::create(m_db, &m_err);
        if (!m_bill)
            fail(m_err);
    }
    int saveNote(const consignment::NoteHeader& h,
                 const QList<consignment::GoodsLine>& lines) override {
        // Lines are added to the draft before the save writes the header and lines together.
        std::optional<consignment::NoteDraft>& d = m_note;
        for (const consignment::GoodsLine& l : lines)
            d->addLine(l);
        if (!d->save(m_db, m_session, h, m_home, &m_err))
            fail(m_err);
        return d->noteId();
    }
    // Returns the new ticket id, which note() collects into its place's waiting list.
    int processNote(int noteId) override {
        const std::optional<int> ticket = road::processNote(m_db, m_session, noteId, &m_err);
        if (!ticket)
            fail(m_err);
        return *ticket;
    }
    int saveBill(const road::Bill& b, const QList<qint64>& tickets) override {
        std::optional<road::BillDraft>& d = m_bill;
        // The five waiting tickets are attached to the draft before the save.
        d->addTickets(tickets);
        if (!d->save(m_db, m_session, b, &m_err))
            fail(m_err);
        return d->billId();
    }
    // Departure and completion go straight to the core calls, with no draft involved.
    void depart(int billId) override {
        if (!road::departBill(m_db, m_session, billId, &m_err))
            fail(m_err);
    }
    void complete(int billId) override {
        if (!road::completeBill(m_db, m_session, billId, &m_err))
            fail(m_err);
    }

private:
    QString m_err;
    std::optional<consignment::NoteDraft> m_note;
    std::optional<road::BillDraft> m_bill;
};

// The same rows with the same statements, prepared once and run straight: no drafts, no
// previewed numbers, no statement cache, no affected-row checks; still one transaction per
// document, with the numbers taken from the counters in it. (Without the status conditions
// PostgreSQL's cached plan for the ticket update came out slower than the core's.)
class PlainFlow : public Flow {
public:
    // With trail, each document also writes the rows the core writes to the change log, with
    // the same fields, built from the values sent (one kept INSERT each), and on a server the
    // draft's key a save writes: the same rows as the core, against which the core's own cost
    // of writing them is set.
    explicit PlainFlow(Database& db, bool trail = false)
        : Flow(db), m_c(db.connection()), m_trail(trail) {
        // The engine's own opening statement from the dialect. It is used only when the trail is
        // off, and Database::begin is used otherwise.
        m_begin = m_db.dialect().beginSql();
        // Adds count to a document counter and returns the new top. take() subtracts count from it
        // to get the first id.
        prepare(
            m_take,
            "UPDATE bhzt SET table_num = table_num + ? WHERE table_name = ? RETURNING table_num");
        // The job ticket counter goes up by one per ticket. footprint() compares MAX(ticket_id)
        // with the core's, so the offset applied in processNote has to keep matching how the core
        // numbers tickets.
        prepare(m_takeTicket,
                "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = A_Number + 1 WHERE Table_name = ? "
                "AND Field_name = ? RETURNING A_Number");
        // 23 columns and 23 placeholders. The bind list in saveNote has to follow this column
        // order exactly.
        prepare(m_note, "INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Is_date, "
                        "Send_name, Send_tel, "
                        "Rece_addr, Rece_name, Rece_date, Rece_unit, Rece_tel, Step, Bjje, Bj, "
                        "Paytype, Befor_fund, "
                        "Result_fund, Tatl_fund, freight, Volume, Total_amount, status, Add_date) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        prepare(m_line, "INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_unit, Bjje, "
                        "T_amount, T_weight, "
                        "Volume, T_character, Storday) VALUES (?,?,?,?,?,?,?,?,?,?)");
        // The status condition makes a second processing of the same note change no row. The two
        // status binds are the new status and the excluded one.
        prepare(m_processNote,
                "UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ? AND status <> ?");
        // Copies the note's fields into the ticket within the same transaction. The ticket's own
        // id, number and status are the only values bound.
        prepare(m_ticket, "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Is_date, "
                          "Send_addr, Send_name, "
                          "Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, Rece_date, Step, "
                          "freight, Volume, "
                          "Total_amount, Add_name, Add_date, status) "
                          "SELECT ?, ?, Otrans_id, Is_date, Send_addr, Send_name, Send_tel, "
                          "Rece_addr, Rece_name, "
                          "Rece_tel, Rece_unit, Rece_date, Step, freight, Volume, Total_amount, "
                          "Add_name, Add_date, ? "
                          "FROM O_Trans_order WHERE Otrans_id = ?");
        // Copies every goods line of the note into the ticket's goods, keeping each line's id as
        // P_ID.
        prepare(m_ticketGoods, "INSERT INTO p_ticket_goods (P_ID, Otrans_id, ticket_id, "
                               "T_goods_name, T_unit, T_amount, "
                               "T_weight, Volume, T_character, status, Storday) "
                               "SELECT ID, ?, ?, T_goods_name, T_unit, T_amount, T_weight, Volume, "
                               "T_character, status, "
                               "Storday FROM O_Trans_detail WHERE Otrans_id = ?");
        // 18 columns, bound in this order by saveBill.
        prepare(m_bill, "INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Send_tel, Rece_addr, "
                        "ReceP_addr, ReceP_tel, "
                        "truck_no, sj_name, phong, pay_type, Befor_fund, Result_fund, Tatl_fund, "
                        "Total_amount, Add_date, "
                        "Start_date, status) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // Only tickets still in the bound old status move, and only the five bound ids.
        prepare(m_loadTickets, "UPDATE P_Task_ticket SET status = ? WHERE status = ? AND ticket_id "
                               "IN (?, ?, ?, ?, ?)");
        prepare(m_billLine,
                "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (?, ?, ?)");
        // Used for both departure and completion, with the status the bill must have now as the
        // last bind.
        prepare(m_billStatus, "UPDATE Move_order SET status = ? WHERE Move_ID = ? AND status = ?");
        // Reaches the bill's tickets through its Move_ticket rows.
        prepare(m_arriveTickets, "UPDATE P_Task_ticket SET status = ? WHERE ticket_id IN "
                                 "(SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?)");
        // Reaches the notes through the bill's tickets, so the ticket rows must still carry their
        // note ids.
        prepare(m_arriveNotes,
                "UPDATE O_Trans_order SET status = ? WHERE Otrans_id IN (SELECT Otrans_id FROM "
                "P_Task_ticket WHERE ticket_id IN (SELECT ticket_id FROM Move_ticket WHERE Move_ID "
                "= ?))");
        // the job ticket counter row, as the first processing would make it
        EnsureAutoNumRow(m_db, QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id"));
    }

protected:
    // One transaction per note: the note id is reserved, then the header, its lines and, with the
    // trail, the change-log rows are written.
    int saveNote(const consignment::NoteHeader& h,
                 const QList<consignment::GoodsLine>& lines) override {
        begin();
        const int id = take(QStringLiteral("O_Trans_order"), 1);
        auto dec = [](const QString& s) {
            return s.isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(s.toDouble());
        };
        run(m_note,
            {id,
             documentNumber(id),
             m_home,
             m_db.dateValue(h.isDate),
             h.sendName,
             h.sendTel,
             h.receAddr,
             h.receName,
             m_db.dateValue(h.receDate),
             h.receUnit,
             h.receTel,
             h.step,
             dec(h.insuredValue),
             dec(h.insuranceFee),
             h.payType,
             dec(h.prepaidFreight),
             dec(h.unpaidFreight),
             dec(h.totalFreight),
             dec(h.weight),
             dec(h.volume),
             h.pieces.toLongLong(),
             status::Unprocessed,
             m_db.dateValue(QDateTime::currentDateTime())}); // (indexed, as the core writes it)
        // All of the note's line ids are reserved in one counter update. For example, with the
        // counter at 40 and two lines, it becomes 42, take returns 40, and the lines get 40 and
        // 41.
        int lineId = take(QStringLiteral("O_Trans_detail"), int(lines.size()));
        QStringList lineTexts;
        for (const consignment::GoodsLine& l : lines) {
            // One text per goods line, later joined into the change log's single field for the
            // detail table.
            lineTexts << QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
                             .arg(lineId)
                             .arg(l.name, l.amount, l.unit, l.weight, l.volume, l.insuredValue);
            run(m_line,
                {id, lineId++, l.name, l.unit, l.insuredValue.toDouble(), l.amount.toLongLong(),
                 l.weight.toDouble(), l.volume.toDouble(), l.character, l.storday});
        }
        if (m_trail) {
            // 21 field names, paired by position with the 21 values below.
            const QStringList names{
                "Otrans_id",    "Otrans_NO",  "Send_addr",   "Is_date",   "Send_name", "Send_tel",
                "Rece_addr",    "Rece_name",  "Rece_date",   "Rece_unit", "Rece_tel",  "Step",
                "Paytype",      "Befor_fund", "Result_fund", "Tatl_fund", "freight",   "Volume",
                "Total_amount", "status",     "Add_date"};
            const QVariantList values{id,
                                      documentNumber(id),
                                      m_home,
                                      m_db.dateValue(h.isDate),
                                      h.sendName,
                                      h.sendTel,
                                      h.receAddr,
                                      h.receName,
                                      m_db.dateValue(h.receDate),
                                      h.receUnit,
                                      h.receTel,
                                      h.step,
                                      h.payType,
                                      h.prepaidFreight,
                                      h.unpaidFreight,
                                      h.totalFreight,
                                      h.weight,
                                      h.volume,
                                      h.pieces,
                                      status::Unprocessed,
                                      m_db.dateValue(QDateTime::currentDateTime())};
            // A created document has no old value, so each change runs from null to the value
            // sent.
            QList<audit::FieldChange> c;
            for (int i = 0; i < names.size(); ++i)
                c << audit::FieldChange{names[i], QVariant(), values[i]};
            // The goods lines go into the change log as one field named after the detail table.
            c << audit::FieldChange{QStringLiteral("O_Trans_detail"), QVariant(),
                                    lineTexts.join(QStringLiteral("; "))};
            trail(QStringLiteral("O_Trans_order"), id, audit::action::Create, c);
            draftKey(QStringLiteral("O_Trans_order"), id);
        }
        commit();
        return id;
    }

    // Order within the transaction: mark the note processed, take a ticket number, copy the note
    // into the ticket, then copy its goods.
    int processNote(int noteId) override {
        begin();
        run(m_processNote, {status::Processed, noteId, status::Processed});
        run(m_takeTicket, {QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id")});
        // next() moves onto the RETURNING row, and finish() releases that result so the same
        // prepared statement can run again for the next note.
        m_takeTicket.next();
        const int ticket = m_takeTicket.value(0).toInt() + 1; // one above the stored number
        m_takeTicket.finish();
        // The ticket number is the ticket id written as text.
        run(m_ticket, {ticket, QString::number(ticket), status::Unprocessed, noteId});
        // The bind order is note id and ticket id for the copied columns, then the note id for the
        // WHERE.
        run(m_ticketGoods, {noteId, ticket, noteId});
        if (m_trail) {
            trail(QStringLiteral("O_Trans_order"), noteId, audit::action::Process,
                  {{QStringLiteral("status"), status::Unprocessed, status::Processed},
                   {QStringLiteral("ticket_id"), QVariant(), ticket}});
            trail(QStringLiteral("P_Task_ticket"), ticket, audit::action::Create,
                  {{QStringLiteral("Otrans_id"), QVariant(), noteId}});
        }
        commit();
        return ticket;
    }

    // The bill's Total_amount is bound to the number of tickets. footprint() sums this column, so
    // the core must write the same value.
    int saveBill(const road::Bill& b, const QList<qint64>& tickets) override {
        begin();
        const int id = take(QStringLiteral("Move_order"), 1);
        run(m_bill,
            {id, documentNumber(id), b.sendAddr, b.sendTel, b.receAddr, b.recepAddr, b.recepTel,
             b.truckNo, b.sjName, b.phong, b.payType, b.prepaidFreight.toDouble(),
             b.unpaidFreight.toDouble(), b.totalFreight.toDouble(), int(tickets.size()),
             m_db.dateValue(b.addDate), m_db.dateValue(b.startDate), status::NotDeparted});
        // The new status and the required old status come first, then the five ticket ids, filling
        // the load statement's seven placeholders in order.
        QVariantList v{status::Processed, status::Unprocessed};
        for (qint64 t : tickets)
            v << t;
        run(m_loadTickets, v);
        // Reserves the bill's Move_ticket ids in one step, the same way note lines are reserved.
        int line = take(QStringLiteral("Move_ticket"), int(tickets.size()));
        QStringList onBill;
        for (qint64 t : tickets) {
            onBill << QString::number(t);
            run(m_billLine, {line++, id, t});
        }
        if (m_trail) {
            const QStringList names{
                "Move_ID",     "Move_NO",   "Send_addr",    "Send_tel", "Rece_addr",  "ReceP_addr",
                "ReceP_tel",   "truck_no",  "sj_name",      "phong",    "pay_type",   "Befor_fund",
                "Result_fund", "Tatl_fund", "Total_amount", "Add_date", "Start_date", "status"};
            const QVariantList values{id,
                                      documentNumber(id),
                                      b.sendAddr,
                                      b.sendTel,
                                      b.receAddr,
                                      b.recepAddr,
                                      b.recepTel,
                                      b.truckNo,
                                      b.sjName,
                                      b.phong,
                                      b.payType,
                                      b.prepaidFreight,
                                      b.unpaidFreight,
                                      b.totalFreight,
                                      int(tickets.size()),
                                      m_db.dateValue(b.addDate),
                                      m_db.dateValue(b.startDate),
                                      status::NotDeparted};
            QList<audit::FieldChange> c;
            for (int i = 0; i < names.size(); ++i)
                c << audit::FieldChange{names[i], QVariant(), values[i]};
            c << audit::FieldChange{QStringLiteral("Move_ticket"), QVariant(),
                                    onBill.join(QStringLiteral("; "))};
            trail(QStringLiteral("Move_order"), id, audit::action::Create, c);
            draftKey(QStringLiteral("Move_order"), id);
        }
        commit();
        return id;
    }

    void depart(int billId) override {
        // Without the trail, the single update runs on its own, with no explicit transaction.
        if (!m_trail) {
            run(m_billStatus, {status::Departed, billId, status::NotDeparted});
            return;
        }
        begin();
        run(m_billStatus, {status::Departed, billId, status::NotDeparted});
        // Start_date is logged with the same value as old and new.
        const QVariant now = m_db.dateValue(QDateTime::currentDateTime());
        trail(QStringLiteral("Move_order"), billId, audit::action::Depart,
              {{QStringLiteral("status"), status::NotDeparted, status::Departed},
               {QStringLiteral("Start_date"), now, now}});
        commit();
    }

    // One transaction: the bill goes from departed to completed, then its tickets and their notes
    // are marked arrived.
    void complete(int billId) override {
        begin();
        run(m_billStatus, {status::Completed, billId, status::Departed});
        run(m_arriveTickets, {status::Arrived, billId});
        run(m_arriveNotes, {status::Arrived, billId});
        if (m_trail)
            trail(QStringLiteral("Move_order"), billId, audit::action::Complete,
                  {{QStringLiteral("status"), status::Departed, status::Completed},
                   {QStringLiteral("End_date"), QVariant(),
                    m_db.dateValue(QDateTime::currentDateTime())}});
        commit();
    }

private:
    // With the trail, a document is written in the program's own unit of work, as every save
    // is (on the embedded engine it also keeps the engine's log small), so that what remains
    // between the core and this is what the core does beyond the statements.
    void begin() {
        // begin and commit choose their path by the same flag, so a raw opening statement is
        // always closed by a raw COMMIT and Database::begin by Database::commit.
        if (!m_trail)
            control(m_begin);
        else if (!m_db.begin())
            fail(m_db.lastError());
    }
    void commit() {
        if (!m_trail)
            control(QStringLiteral("COMMIT"));
        else if (!m_db.commit())
            fail(m_db.lastError());
    }
    // and, on a server, the draft's key its save writes (a lost COMMIT answer is looked up by it)
    void draftKey(const QString& table, qint64 id) {
        // A new key for every save.
        QString error;
        if (!draftSaves::record(m_db, draftSaves::newKey(), table, id, &error))
            fail(error);
    }
    void trail(const QString& table, const QVariant& key, const QString& action,
               const QList<audit::FieldChange>& changes) {
        QString error;
        // Writes one change-log entry through the audit code with this flow's session.
        if (!audit::write(m_db, m_session, table, key, action, changes, &error))
            fail(error);
    }

    // Reserves count consecutive ids and returns the first. For example, with the counter at 7 and
    // count 5, the update gives 12 and the result is 7, so ids 7 to 11 are used.
    int take(const QString& table, int count) {
        run(m_take, {count, table});
        m_take.next();
        const int n = m_take.value(0).toInt() - count;
        m_take.finish();
        return n;
    }

    void prepare(QSqlQuery& q, const char* sql) {
        // Forward-only is set before prepare, so results are read once without being cached.
        q = QSqlQuery(m_c);
        q.setForwardOnly(true);
        if (!q.prepare(QString::fromUtf8(sql)))
            fail(q.lastError().text());
    }
    // Binds by position, so binds must list values in placeholder order. Every call binds a full
    // list.
    void run(QSqlQuery& q, const QVariantList& binds) {
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (!q.exec())
            fail(q.lastError().text());
    }
    // One-off statements such as the transaction control, run unprepared on the same connection as
    // the prepared ones.
    void control(const QString& sql) {
        QSqlQuery q(m_c);
        if (!q.exec(sql))
            fail(q.lastError().text());
    }

    // The Database's own connection. The prepared statements run on it directly, past the Database
    // wrapper.
    QSqlDatabase m_c;
    bool m_trail = false;
    QString m_begin;
    QSqlQuery m_take, m_takeTicket, m_note, m_line, m_processNote, m_ticket, m_ticketGoods, m_bill,
        m_loadTickets, m_billLine, m_billStatus, m_arriveTickets, m_arriveNotes;
};

// What the flow left in the tables, to show that both ways wrote the same.
QString footprint(Database& db) {
    QStringList parts;
    for (const char* sql :
         {"SELECT COUNT(*) FROM O_Trans_order", "SELECT COUNT(*) FROM O_Trans_detail",
          "SELECT SUM(T_amount) FROM O_Trans_detail", "SELECT COUNT(*) FROM P_Task_ticket",
          "SELECT COUNT(*) FROM p_ticket_goods", "SELECT MAX(ticket_id) FROM P_Task_ticket",
          "SELECT COUNT(*) FROM Move_order", "SELECT COUNT(*) FROM Move_ticket",
          "SELECT MAX(Move_ticket_ID) FROM Move_ticket",
          "SELECT SUM(Total_amount) FROM Move_order"})
        parts << db.scalar(QString::fromUtf8(sql)).toString();
    // The counters are compared too, so the plain way's reservations have to leave them where the
    // core leaves them.
    for (const QString& counter : schema::bhztCounterTables())
        parts << db.scalar(QStringLiteral("SELECT table_num FROM bhzt WHERE table_name = ?"),
                           {counter})
                     .toString();
    // Every billed note ends up arrived. With 10,000 notes, all 10,000 are billed and arrived.
    parts << db.scalar(QStringLiteral("SELECT COUNT(*) FROM O_Trans_order WHERE status = ?"),
                       {status::Arrived})
                 .toString();
    return parts.join(QLatin1Char('/'));
}

void flow(Engine& e, int notes) {
    // Three separately seeded databases, one per way, all on the same engine.
    const DatabaseSettings coreSettings = e.fresh(), plainSettings = e.fresh(),
                           trailSettings = e.fresh();
    Timing core, plain, plainTrail;
    QString coreRows, plainRows, trailRows;
    {
        // These are declared in a block so all three databases are closed before drop() removes
        // them.
        Database coreDb(coreSettings), plainDb(plainSettings), trailDb(trailSettings);
        if (!coreDb.open() || !plainDb.open() || !trailDb.open())
            fail(coreDb.lastError() + plainDb.lastError() + trailDb.lastError());
        CoreFlow coreFlow(coreDb);
        PlainFlow plainFlow(plainDb);
        PlainFlow trailFlow(trailDb, true);
        // Blocks in turn, in a turning order, so that all three meet the same load from the
        // rest of the machine.
        constexpr int kBlock = 250;
        Flow* const ways[3] = {&coreFlow, &plainFlow, &trailFlow};
        // Notes go in blocks of 250, and the order of the ways turns each block. Block 0 runs
        // core, plain, trail; block 1 runs plain, trail, core; block 2 runs trail, core, plain.
        // The last block can be short: 600 notes give 0–249, 250–499 and 500–599.
        for (int from = 0, block = 0; from < notes; from += kBlock, ++block) {
            const int to = qMin(notes, from + kBlock);
            for (int w = 0; w < 3; ++w)
                for (int i = from; i < to; ++i)
                    ways[(block + w) % 3]->note(i);
        }
        core = coreFlow.timing();
        plain = plainFlow.timing();
        plainTrail = trailFlow.timing();
        coreRows = footprint(coreDb);
        plainRows = footprint(plainDb);
        trailRows = footprint(trailDb);
    }
    e.drop(coreSettings);
    e.drop(plainSettings);
    e.drop(trailSettings);
    // Checked after the drops, so the databases are gone whether or not the rows match.
    if (coreRows != plainRows || coreRows != trailRows)
        fail(QStringLiteral("the ways wrote different rows: %1 against %2 and %3")
                 .arg(coreRows, plainRows, trailRows));
    // Average milliseconds per run of a step. For example, 3,000,000,000 ns over 10,000 notes
    // gives 0.300.
    auto ms = [](qint64 ns, int count) { return QString::number(ns / 1e6 / count, 'f', 3); };
    // The cell is left empty when the divisor is zero. For example, 0.9 ms against 0.3 ms gives
    // 3.00.
    auto ratio = [](qint64 a, qint64 b) {
        return b > 0 ? QString::number(double(a) / b, 'f', 2) : QString();
    };
    auto line = [&](const QString& what, int count, qint64 coreNs, qint64 plainNs, qint64 trailNs) {
        out << "| " << e.label << " | " << what << " | " << count << " | " << ms(coreNs, count)
            << " | " << ms(plainNs, count) << " | " << ms(trailNs, count) << " | "
            << ratio(coreNs, plainNs) << " | " << ratio(coreNs, trailNs) << " |" << Qt::endl;
    };
    // The core's counts are used for every column, because all three ways run the same documents.
    for (int s = 0; s < Steps; ++s)
        line(QString::fromUtf8(kStepNames[s]), core.count[s], core.ns[s], plain.ns[s],
             plainTrail.ns[s]);
    // These lines divide by notes rather than by step counts, so the bill steps are spread over
    // the notes that fed them.
    line(QStringLiteral("whole flow, per note"), notes, core.total(), plain.total(),
         plainTrail.total());
    line(QStringLiteral("its writes only, per note"), notes, core.total(false), plain.total(false),
         plainTrail.total(false));
    // Only the summed step times count as time, so generating documents and looping are left out
    // of notes per second.
    out << "| " << e.label << " | whole flow, notes per second | " << notes << " | "
        << qRound(notes / (core.total() / 1e9)) << " | " << qRound(notes / (plain.total() / 1e9))
        << " | " << qRound(notes / (plainTrail.total() / 1e9)) << " | | |" << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    // --dir has no default, so the SQLite files go into a temporary folder when it is not given.
    const QCommandLineOption perWriter("notes-per-writer", "notes each clerk enters", "n", "400"),
        flowNotes("flow-notes", "notes through the whole flow in one process", "n", "10000"),
        engines("engines", "sqlite, pg or both", "list", "sqlite,pg"),
        dirOpt("dir", "folder for the SQLite files", "dir");
    p.addOptions({perWriter, flowNotes, engines, dirOpt});
    p.process(app);

    // QTemporaryDir removes its folder when main returns normally.
    QTemporaryDir tmp;
    const QString dir = p.isSet(dirOpt) ? p.value(dirOpt) : tmp.path();
    QDir().mkpath(dir);
    QList<Engine> list;
    std::unique_ptr<PostgresServer> server;
    // Empty parts are skipped, so a trailing comma does no harm. Names other than sqlite and pg
    // are ignored.
    for (const QString& name : p.value(engines).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (name == QLatin1String("sqlite")) {
            list << Engine{QStringLiteral("SQLite"), QStringLiteral("QSQLITE"), nullptr, dir};
        } else if (name == QLatin1String("pg")) {
            server = std::make_unique<PostgresServer>();
            // Without a server, PostgreSQL is left out and the bench goes on with the other
            // engines.
            if (!server->ok()) {
                out << "PostgreSQL left out: " << server->reason() << Qt::endl;
                continue;
            }
            list << Engine{QStringLiteral("PostgreSQL"), QStringLiteral("QPSQL"), server.get(),
                           dir};
        }
    }

    out << "Clerks side by side, " << p.value(perWriter)
        << " notes each, bills from any waiting ticket of a place" << Qt::endl
        << Qt::endl
        << "| engine | clerks | notes | units of work | s | units/s | notes/s | conflicts | "
           "failures (5 runs) |"
        << Qt::endl
        << "|---|---|---|---|---|---|---|---|---|" << Qt::endl;
    // Each engine finishes all 15 clerk runs before the next engine starts.
    for (Engine& e : list)
        writers(e, p.value(perWriter).toInt());

    out << Qt::endl
        << p.value(flowNotes)
        << " notes through the flow in one process: core calls against plain prepared statements"
        << Qt::endl
        << Qt::endl
        << "| engine | step | count | core ms | plain ms | plain + log ms | core / plain | core / "
           "plain + log |"
        << Qt::endl
        << "|---|---|---|---|---|---|---|---|" << Qt::endl;
    // Part 2 runs per engine after part 1 has finished for all of them.
    for (Engine& e : list)
        flow(e, p.value(flowNotes).toInt());
    return 0;
}
