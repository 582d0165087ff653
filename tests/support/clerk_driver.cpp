// One clerk at the counter, without windows: enters notes, processes them into job tickets,
// loads tickets onto bills, departs and completes bills, through the same core calls the
// windows make. Several of these run at once against one database to show that clerks
// working side by side neither lose nor mix up each other's documents.
//
//   freight_clerk_driver --driver QSQLITE --path Data.db --clerk 1 --notes 200
//   freight_clerk_driver --driver QPSQL --host /tmp/sock --port 5432 --name fd1 --user freightdesk
//   ...
//
// Prints one JSON line of counts. Exit 0 when every failure was a conflict with another
// clerk reported as such, 1 when something else failed, 2 when it could not start.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/clerk_documents.h"

using namespace freight;
namespace docs = freight::test::documents;

namespace {

// The words the core uses when another clerk was first; anything else is a failure.
const QString kTicketTaken = QStringLiteral("已被其他运输单装载");
const QString kAlreadyDeparted = QStringLiteral("已被其他用户起运");
const QString kAlreadyCompleted = QStringLiteral("已被其他用户完成");

constexpr int kTicketsPerBill = 20; // a truck's load, as in the generated history

struct Options {
    int clerk = 1;
    int notes = 100;
    int billEvery = 5;
    int thinkMs = 0;
    quint32 seed = 1;
    bool shared = false; // bills take any waiting ticket of the place, not only the clerk's own
};

struct Tally {
    int notesSaved = 0, notesFailed = 0;
    int processed = 0, processFailed = 0;
    int billsSaved = 0, billConflicts = 0, billsFailed = 0, billRetries = 0;
    int departed = 0, completed = 0, stateConflicts = 0, stateFailed = 0;
    int failures = 0;
};

class Clerk {
public:
    Clerk(Database& db, const Options& o, QString home, QStringList places)
        : m_db(db), m_o(o), m_home(std::move(home)), m_places(std::move(places)),
          m_rng(o.seed * 7919u + quint32(o.clerk)) {}

    void run() {
        int sinceBill = 0;
        for (int i = 0; i < m_o.notes; ++i) {
            const QString place = m_places.at(m_rng.bounded(int(m_places.size())));
            if (!enterAndProcess(place))
                continue;
            if (++sinceBill >= m_o.billEvery) {
                sinceBill = 0;
                loadBill(place);
                departAndComplete(place);
            }
        }
    }

    const Tally& tally() const { return m_t; }

private:
    void think() {
        if (m_o.thinkMs > 0)
            QThread::msleep(m_o.thinkMs / 2 + m_rng.bounded(m_o.thinkMs + 1));
    }

    void failure(const QString& what, const QString& error) {
        if (++m_t.failures <= 5)
            std::fprintf(stderr, "clerk %d: %s: %s\n", m_o.clerk, qPrintable(what),
                         qPrintable(error));
    }

    bool enterAndProcess(const QString& place) {
        QString err;
        std::optional<consignment::NoteDraft> draft = consignment::NoteDraft::create(m_db, &err);
        if (!draft) {
            ++m_t.notesFailed;
            failure(QStringLiteral("new note"), err);
            return false;
        }
        const QList<consignment::GoodsLine> lines = docs::goodsLines(m_rng);
        for (const consignment::GoodsLine& l : lines)
            draft->addLine(l);
        const consignment::NoteHeader h = docs::noteHeader(m_o.clerk, place, lines);
        think(); // typing; no transaction is open
        if (!draft->save(m_db, m_session, h, m_home, &err)) {
            ++m_t.notesFailed;
            failure(QStringLiteral("saving a note"), err);
            return false;
        }
        ++m_t.notesSaved;
        err.clear();
        if (!road::processNote(m_db, m_session, draft->noteId(), &err)) {
            ++m_t.processFailed;
            failure(QStringLiteral("processing note %1").arg(draft->noteId()), err);
            return false;
        }
        ++m_t.processed;
        return true;
    }

    // The waiting tickets of a place as the dispatch window lists them (the clerk's own
    // unless shared), oldest first.
    QList<qint64> waitingTickets(const QString& place) {
        QString sql = QStringLiteral(
            "SELECT ticket_id FROM P_Task_ticket WHERE status = ? AND Rece_addr = ?");
        QVariantList binds{status::Unprocessed, place};
        if (!m_o.shared) {
            sql += QStringLiteral(" AND Send_name = ?");
            binds << docs::senderOf(m_o.clerk);
        }
        sql += QStringLiteral(" ORDER BY ticket_id LIMIT ?");
        binds << kTicketsPerBill;
        QList<qint64> ids;
        QSqlQuery q = m_db.select(sql, binds);
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids; // q finishes here: no read stays open into the next write
    }

    void loadBill(const QString& place) {
        QList<qint64> waiting = waitingTickets(place);
        if (waiting.isEmpty())
            return; // other clerks loaded them all
        QString err;
        std::optional<road::BillDraft> draft = road::BillDraft::create(m_db, &err);
        if (!draft) {
            ++m_t.billsFailed;
            failure(QStringLiteral("new bill"), err);
            return;
        }
        draft->addTickets(waiting);
        think();
        // A clerk told that a ticket went onto another bill refreshes the list, drops what is
        // gone and saves the same draft again, once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            err.clear();
            if (draft->save(m_db, m_session,
                            docs::bill(m_o.clerk, m_home, place, draft->lineCount()), &err)) {
                ++m_t.billsSaved;
                return;
            }
            if (!m_o.shared || !err.contains(kTicketTaken)) {
                ++m_t.billsFailed;
                failure(QStringLiteral("saving a bill"), err);
                return;
            }
            ++m_t.billConflicts;
            const QList<qint64> still = waitingTickets(place);
            QList<qint64> gone;
            for (qint64 t : draft->tickets())
                if (!still.contains(t))
                    gone << t;
            if (gone.isEmpty()) {
                // the save named a taken ticket, yet all of them are still waiting
                ++m_t.billsFailed;
                failure(QStringLiteral("bill conflict without a taken ticket"), err);
                return;
            }
            draft->removeTickets(gone);
            if (draft->lineCount() == 0)
                return;
            ++m_t.billRetries;
        }
    }

    // The oldest bill of a place in a status (the clerk's own unless shared), or 0.
    int oldestBill(const QString& st, const QString& place) {
        QString sql =
            QStringLiteral("SELECT Move_ID FROM Move_order WHERE status = ? AND Rece_addr = ?");
        QVariantList binds{st, place};
        if (!m_o.shared) {
            sql += QStringLiteral(" AND sj_name = ?");
            binds << docs::driverOf(m_o.clerk);
        }
        sql += QStringLiteral(" ORDER BY Move_ID LIMIT 1");
        return m_db.scalar(sql, binds).toInt();
    }

    // Two bills of three depart, one of two rounds completes a departed bill.
    void departAndComplete(const QString& place) {
        const int round = m_rounds++;
        auto step = [&](const QString& st, bool (*act)(Database&, const Session&, int, QString*),
                        const QString& refused, int& done) {
            const int bill = oldestBill(st, place);
            if (bill == 0)
                return;
            QString err;
            if (act(m_db, m_session, bill, &err))
                ++done;
            else if (m_o.shared && err.contains(refused))
                ++m_t.stateConflicts;
            else {
                ++m_t.stateFailed;
                failure(QStringLiteral("bill %1 from %2").arg(bill).arg(st), err);
            }
        };
        if (round % 3 != 2)
            step(status::NotDeparted, road::departBill, kAlreadyDeparted, m_t.departed);
        if (round % 2 == 1)
            step(status::Departed, road::completeBill, kAlreadyCompleted, m_t.completed);
    }

    Database& m_db;
    // no login: the administrator, as on the command line
    const Session m_session;
    Options m_o;
    QString m_home;
    QStringList m_places;
    QRandomGenerator m_rng;
    Tally m_t;
    int m_rounds = 0;
};

[[noreturn]] void cannotStart(const QString& why) {
    std::fprintf(stderr, "freight_clerk_driver: %s\n", qPrintable(why));
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption driver("driver", "QSQLITE or QPSQL", "name", "QSQLITE"),
        path("path", "SQLite file", "file"),
        host("host", "server host or socket folder", "host", "localhost"),
        port("port", "server port", "port", "5432"),
        name("name", "database name", "name", "freightdesk"),
        user("user", "user name", "user", "freightdesk"),
        notes("notes", "notes to enter", "n", "100"), clerk("clerk", "clerk number", "k", "1"),
        billEvery("bill-every", "load a bill after this many tickets", "n", "5"),
        think("think-ms", "typing time before each save", "ms", "0"),
        seed("seed", "random seed", "n", "1"),
        bills("bills",
              "own: a clerk loads its own tickets; shared: any waiting ticket of the place", "mode",
              "own");
    p.addOptions(
        {driver, path, host, port, name, user, notes, clerk, billEvery, think, seed, bills});
    p.process(app);

    DatabaseSettings s;
    s.driver = p.value(driver).toUpper();
    if (s.isEmbedded()) {
        if (p.value(path).isEmpty())
            cannotStart(QStringLiteral("--path is required for QSQLITE"));
        s.path = p.value(path);
    } else {
        s.host = p.value(host);
        s.port = p.value(port).toInt();
        s.name = p.value(name);
        s.user = p.value(user);
        s.password = qEnvironmentVariable("FREIGHT_DB_PASSWORD");
    }
    Options o;
    o.clerk = p.value(clerk).toInt();
    o.notes = p.value(notes).toInt();
    o.billEvery = qMax(1, p.value(billEvery).toInt());
    o.thinkMs = qMax(0, p.value(think).toInt());
    o.seed = p.value(seed).toUInt();
    if (p.value(bills) != QLatin1String("own") && p.value(bills) != QLatin1String("shared"))
        cannotStart(QStringLiteral("--bills is own or shared"));
    o.shared = p.value(bills) == QLatin1String("shared");

    // A new SQLite file would get the schema from whichever clerk came first, while the
    // others already write: the database has to be made before the clerks start.
    if (s.isEmbedded() && !QFileInfo::exists(s.path))
        cannotStart(QStringLiteral("no database at %1").arg(s.path));
    Database db(s);
    if (!db.open())
        cannotStart(db.lastError());
    const std::optional<QString> home = consignment::currentStationPlace(db);
    if (!home)
        cannotStart(QStringLiteral("no current station in %1").arg(db.location()));
    QStringList places;
    {
        QSqlQuery q = db.select(
            QStringLiteral("SELECT Area_id FROM stage WHERE is_now <> ? ORDER BY Stage_id"),
            {status::Yes});
        while (q.next())
            places << q.value(0).toString();
    }
    if (places.isEmpty())
        cannotStart(QStringLiteral("no stations to send to in %1").arg(db.location()));

    QElapsedTimer clock;
    clock.start();
    Clerk c(db, o, *home, places);
    c.run();
    const qint64 ms = clock.elapsed();

    const Tally& t = c.tally();
    const QJsonObject out{
        {"clerk", o.clerk},
        {"notes_saved", t.notesSaved},
        {"notes_failed", t.notesFailed},
        {"processed", t.processed},
        {"process_failed", t.processFailed},
        {"bills_saved", t.billsSaved},
        {"bill_conflicts", t.billConflicts},
        {"bill_retries", t.billRetries},
        {"bills_failed", t.billsFailed},
        {"departed", t.departed},
        {"completed", t.completed},
        {"state_conflicts", t.stateConflicts},
        {"state_failed", t.stateFailed},
        {"saves", t.notesSaved + t.processed + t.billsSaved + t.departed + t.completed},
        {"failures", t.failures},
        {"ms", ms}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return t.failures == 0 ? 0 : 1;
}
