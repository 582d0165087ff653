// Times the program's start to its first painted window on an empty database, on 1,000 and
// on a million notes, on SQLite and on PostgreSQL: warm, cold (the page cache dropped, where
// this machine lets the bench) and on the first start of a day (the day's backup still to
// make), each as a ratio against the empty database in the same run. Beside the start as
// the program makes it now (the file's check and the day's backup after the first window) it
// times the former start (both before it) and when the work after the window was done.
//
//   freight_bench_start [--dir DIR] [--notes N] [--runs K] [--cold-runs K] [--engines
//   sqlite,postgres]
//                       [--former]
//
// DIR keeps the SQLite program folders: DIR/empty, DIR/1k and DIR/1m, each with its
// Data/Data.db (generated where missing: a million notes take some minutes; a file made by
// another bench can be copied there). PostgreSQL runs on a throwaway cluster of its own,
// generated each run. Every run is a program of its own (this one, started again), so that
// nothing of an earlier run is left in the process; "process" is from starting it to the
// paint, "start" from the start's first step.
//
// Run it on one core (taskset -c 1 …), as a station with a slow computer would, and not
// while something else builds.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/safekeeping.h"
#include "core/db/start_work.h"
#include "generator.h"
#include "support/postgres_server.h"
#include "ui/app/main_window.h"
#include "ui/app/program_start.h"
#include "ui/common/prompts.h"
#include "ui/common/station_choice.h"

using namespace freight;

namespace {

QTextStream out(stdout);

// Every prompt is said on standard error and answered: a box would wait for nobody.
class SaidPrompts : public PromptSeam {
public:
    bool show(const Prompt& p) override {
        QTextStream(stderr) << "prompt: " << p.text << Qt::endl;
        return true;
    }
};

// Says when the window is first painted.
class PaintWatch : public QObject {
public:
    QElapsedTimer* clock = nullptr;
    std::function<void(double)> painted;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && painted) {
            const double ms = clock->nsecsElapsed() / 1e6;
            auto f = std::move(painted);
            painted = nullptr;
            f(ms);
        }
        return QObject::eventFilter(o, e);
    }
};

// One run, in a program of its own: argv = --child MODE PROGRAMDIR [DRIVER HOST PORT NAME USER].
// Says "paint MS", then "work MS" when the work after the window is done (or "opened MS"
// for a server: the connection as the login makes it).
int child(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer clock;
    QApplication app(argc, argv);
    PromptSeam::install(std::make_shared<SaidPrompts>());
    const QString mode = QString::fromLocal8Bit(argv[2]);
    AppSettings settings(QString::fromLocal8Bit(argv[3]));
    settings.check();
    DatabaseSettings s = settings.database();
    if (argc > 8) {
        s.driver = QString::fromLocal8Bit(argv[4]);
        s.host = QString::fromLocal8Bit(argv[5]);
        s.port = QString::fromLocal8Bit(argv[6]).toInt();
        s.name = QString::fromLocal8Bit(argv[7]);
        s.user = QString::fromLocal8Bit(argv[8]);
        s.password.clear(); // the throwaway server's socket lets its user in without one
        s.passwordFile.clear();
        s.sslMode.clear();
    }
    Database db(s);
    PaintWatch watch;
    watch.clock = &clock;
    bool workDone = !s.isEmbedded();
    watch.painted = [&](double ms) {
        out << "paint " << ms << Qt::endl;
        if (!s.isEmbedded()) {
            QTimer::singleShot(0, [&] {
                QElapsedTimer t;
                t.start();
                if (!db.open()) {
                    QTextStream(stderr) << db.lastError() << Qt::endl;
                    QCoreApplication::exit(1);
                    return;
                }
                out << "opened " << t.nsecsElapsed() / 1e6 << Qt::endl;
                QCoreApplication::exit(0);
            });
        } else if (workDone) {
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
    };
    const TF_Main::Options quiet{false, false}; // no splash, no login
    std::unique_ptr<ProgramStart> start;
    std::unique_ptr<TF_Main> former;
    clock.start();
    if (mode == QLatin1String("former")) {
        // the start as the program made it before: the whole check and the day's backup
        // before the first window
        if (s.isEmbedded()) {
            if (!db.open() || !safekeeping::checkAtStart(db, 3000).isEmpty())
                return 1;
            safekeeping::dailyBackup(db, settings, QDate::currentDate());
            users::prepare(db, settings, nullptr, nullptr);
            chooseStationAtStart(db, settings);
        }
        former = std::make_unique<TF_Main>(db, settings, quiet);
        former->installEventFilter(&watch);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            former->setGeometry(screen->availableGeometry());
        former->showMaximized();
        workDone = true;
    } else {
        start = std::make_unique<ProgramStart>(db, settings, quiet);
        if (!start->start())
            return 1;
        start->window()->installEventFilter(&watch);
        if (s.isEmbedded()) {
            QTimer* poll = new QTimer(&app);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                if (!start->work() || !start->work()->isFinished())
                    return;
                poll->stop();
                out << "work " << clock.nsecsElapsed() / 1e6 << Qt::endl;
                workDone = true;
                if (!watch.painted)
                    QCoreApplication::exit(0);
            });
            poll->start(5);
        }
    }
    return app.exec();
}

double median(QList<double> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString ms(double v) {
    return v <= 0 ? QStringLiteral("–") : QString::number(v, 'f', v < 10 ? 2 : v < 1000 ? 1 : 0);
}
QString ratio(double a, double b) {
    return a <= 0 || b <= 0 ? QStringLiteral("–") : QString::number(a / b, 'f', 2);
}

bool dropCaches() {
    QProcess::execute(QStringLiteral("sync"), {});
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2 && f.flush();
}

struct Target {
    QString label;
    QString programDir;
    DatabaseSettings server; // driver QPSQL for a server
};

struct Scenario {
    QString name;
    bool cold = false;
    bool checkDue = false;   // no whole check on record
    bool firstOfDay = false; // the day's backup still to make
};

struct Figures {
    QList<double> process, paint, work;
};

// What the file needs before a run of the scenario.
void arrange(const Target& t, const Scenario& sc) {
    if (t.server.driver == QLatin1String("QPSQL"))
        return;
    AppSettings settings(t.programDir);
    const DatabaseSettings s = settings.database();
    safekeeping::recordPageCheck(s, sc.checkDue ? QDateTime() : QDateTime::currentDateTimeUtc());
    const QString today =
        QDir(safekeeping::backupFolder(settings))
            .filePath(QStringLiteral("Data-%1.db").arg(QDate::currentDate().toString("yyyyMMdd")));
    if (sc.firstOfDay)
        QFile::remove(today);
}

bool g_coldPossible = true;

Figures measure(const Target& t, const Scenario& sc, const QString& mode, int runs) {
    Figures f;
    for (int i = 0; i < runs; ++i) {
        arrange(t, sc);
        if (sc.cold && !dropCaches())
            g_coldPossible = false;
        QStringList args{QStringLiteral("--child"), mode, t.programDir};
        if (t.server.driver == QLatin1String("QPSQL"))
            args << t.server.driver << t.server.host << QString::number(t.server.port)
                 << t.server.name << t.server.user;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        p.start(QCoreApplication::applicationFilePath(), args);
        double process = 0;
        while (p.state() != QProcess::NotRunning || p.canReadLine()) {
            if (!p.canReadLine() && !p.waitForReadyRead(600000) &&
                p.state() == QProcess::NotRunning && !p.canReadLine())
                break;
            while (p.canReadLine()) {
                const QList<QByteArray> said = p.readLine().trimmed().split(' ');
                if (said.value(0) == "paint") {
                    process = clock.nsecsElapsed() / 1e6;
                    f.paint << said.value(1).toDouble();
                    f.process << process;
                } else if (said.value(0) == "work" || said.value(0) == "opened") {
                    f.work << said.value(1).toDouble();
                }
            }
        }
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            out << "  run failed: " << t.label << " " << sc.name << " " << mode << Qt::endl;
    }
    return f;
}

// A database with the demo master data and, unless 0, that many generated notes.
bool prepare(Database& db, int notes) {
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
    if (notes == 0)
        return true;
    QElapsedTimer t;
    t.start();
    bench::Generated g;
    if (!bench::generate(db, notes, &g, &err)) {
        out << "generation failed: " << err << Qt::endl;
        return false;
    }
    out << "  generated " << g.notes << " notes in " << t.elapsed() / 1000 << " s" << Qt::endl;
    if (!db.settings().isEmbedded())
        db.exec(QStringLiteral("VACUUM ANALYZE"));
    return true;
}

void run(const QString& engine, const QList<Target>& targets, const QList<Scenario>& scenarios,
         int runs, int coldRuns, bool withFormer) {
    out << "\n## " << engine << ": start-up to the first painted window, median ms\n\n";
    out << "| scenario | database | start ms | ÷ empty | process ms | ÷ empty |"
        << (withFormer ? " former start ms | former ÷ empty |" : "")
        << (engine == QLatin1String("SQLite") ? " work after the window done at ms |"
                                              : " connection opened ms |")
        << "\n|---|---|---|---|---|---|" << (withFormer ? "---|---|" : "") << "---|\n";
    // one start each first: the day's backup made, the check on record, the files in the cache
    for (const Target& t : targets)
        measure(t, Scenario{QStringLiteral("warm-up"), false, true, false}, QStringLiteral("now"),
                1);
    for (const Scenario& sc : scenarios) {
        double emptyPaint = 0, emptyProcess = 0, emptyFormer = 0;
        for (const Target& t : targets) {
            const int k = sc.cold ? coldRuns : runs;
            const Figures now = measure(t, sc, QStringLiteral("now"), k);
            const Figures before =
                withFormer ? measure(t, sc, QStringLiteral("former"), k) : Figures{};
            const double paint = median(now.paint), process = median(now.process),
                         formerPaint = median(before.paint);
            if (t.label == QLatin1String("empty")) {
                emptyPaint = paint;
                emptyProcess = process;
                emptyFormer = formerPaint;
            }
            out << "| " << sc.name << " | " << t.label << " | " << ms(paint) << " | "
                << ratio(paint, emptyPaint) << " | " << ms(process) << " | "
                << ratio(process, emptyProcess) << " |";
            if (withFormer)
                out << " " << ms(formerPaint) << " | " << ratio(formerPaint, emptyFormer) << " |";
            out << " " << ms(median(now.work)) << " |" << Qt::endl;
        }
    }
    if (!g_coldPossible)
        out << "\n(the page cache could not be dropped here: the cold rows are warm)\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("dir"), QStringLiteral("Folder of the SQLite program folders."),
                 QStringLiteral("DIR"), QStringLiteral("/tmp/freight-bench-start")});
    p.addOption({QStringLiteral("notes"),
                 QStringLiteral("Notes of the big database (default 1000000)."),
                 QStringLiteral("N"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Runs per warm measurement (default 5)."),
                 QStringLiteral("K"), QStringLiteral("5")});
    p.addOption({QStringLiteral("cold-runs"),
                 QStringLiteral("Runs per cold measurement (default 3)."), QStringLiteral("K"),
                 QStringLiteral("3")});
    p.addOption({QStringLiteral("engines"), QStringLiteral("sqlite, postgres or both (default)."),
                 QStringLiteral("E"), QStringLiteral("sqlite,postgres")});
    p.addOption(
        {QStringLiteral("former"),
         QStringLiteral("Time the former start too (check and backup before the window).")});
    p.process(app);
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    const int coldRuns = qMax(1, p.value(QStringLiteral("cold-runs")).toInt());
    const int notes = p.value(QStringLiteral("notes")).toInt();
    const QStringList engines = p.value(QStringLiteral("engines")).split(QLatin1Char(','));
    const bool former = p.isSet(QStringLiteral("former"));
    const QString bigLabel =
        notes >= 1000000 ? QStringLiteral("%1M").arg(notes / 1000000) : QString::number(notes);

    if (engines.contains(QStringLiteral("sqlite"))) {
        const QString dir = p.value(QStringLiteral("dir"));
        QList<Target> targets;
        for (const auto& [label, folder, n] :
             {std::tuple{QStringLiteral("empty"), QStringLiteral("empty"), 0},
              std::tuple{QStringLiteral("1k"), QStringLiteral("1k"), 1000},
              std::tuple{bigLabel, QStringLiteral("1m"), notes}}) {
            const QString programDir = QDir(dir).filePath(folder);
            QDir().mkpath(programDir);
            AppSettings settings(programDir);
            settings.check();
            Database db(settings.database());
            if (!prepare(db, n))
                return 1;
            targets << Target{label, programDir, {}};
        }
        const QList<Scenario> scenarios{
            {QStringLiteral("warm, checked within the day"), false, false, false},
            {QStringLiteral("warm, check due"), false, true, false},
            {QStringLiteral("cold, check due"), true, true, false},
            {QStringLiteral("first of the day, warm"), false, false, true},
            {QStringLiteral("first of the day, cold, check due"), true, true, true},
        };
        run(QStringLiteral("SQLite"), targets, scenarios, runs, coldRuns, former);
    }
    if (engines.contains(QStringLiteral("postgres"))) {
        test::PostgresServer server;
        if (!server.ok()) {
            out << "no PostgreSQL server: " << server.reason() << Qt::endl;
            return 1;
        }
        QTemporaryDir programs;
        QList<Target> targets;
        for (const auto& [label, n] :
             {std::pair{QStringLiteral("empty"), 0}, std::pair{QStringLiteral("1k"), 1000},
              std::pair{bigLabel, notes}}) {
            const DatabaseSettings s = server.freshDatabase();
            Database db(s);
            if (!prepare(db, n))
                return 1;
            const QString programDir = QDir(programs.path()).filePath(label);
            QDir().mkpath(programDir);
            AppSettings(programDir).check();
            targets << Target{label, programDir, s};
        }
        const QList<Scenario> scenarios{
            {QStringLiteral("warm"), false, false, false},
            {QStringLiteral("cold"), true, false, false},
        };
        run(QStringLiteral("PostgreSQL"), targets, scenarios, runs, coldRuns, former);
    }
    return 0;
}
