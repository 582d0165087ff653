#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/safekeeping.h"
#include "core/db/start_work.h"
#include "core/db/transaction.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/program_start.h"

using namespace freight;
using freight::safekeeping::StartWork;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

const TF_Main::Options kQuiet{false, false}; // no splash, no login: the start itself is tested

// Rows enough that the file has pages well away from its catalogue and the tables read at start.
void fill(Database& db, int count) {
    Transaction unit(db);
    for (int i = 1; i <= count; ++i)
        QVERIFY2(db.exec(QStringLiteral("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)"),
                         {i, QStringLiteral("区域%1-").arg(i) + QString(300, QLatin1Char('x'))}),
                 qPrintable(db.lastError()));
    QVERIFY(unit.commit());
}

QString today() {
    return QStringLiteral("Data-%1.db")
        .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

QLabel* statusText(TF_Main* w) {
    return w->findChild<QLabel*>(QStringLiteral("lbl_Safekeeping"));
}

// The check takes this long however small the file: as a big file on a cold disk does.
struct SlowCheck {
    explicit SlowCheck(int ms) { StartWork::setCheckDelayForTests(ms); }
    ~SlowCheck() { StartWork::setCheckDelayForTests(0); }
};

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString bootId() {
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// A pid no process has now: a program that ended without closing the file.
qint64 deadPid() {
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

// When a process started, in clock ticks since the boot (field 22 of /proc/<pid>/stat).
QString startOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    return QString::fromLatin1(
        stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ').value(19));
}

// A child that has ended but is not yet reaped: a zombie, as a program killed a moment ago
// is until its parent asks. Reaped with the object.
struct Zombie {
    pid_t pid = -1;
    Zombie() {
        pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        // ended, and left unreaped
        QElapsedTimer t;
        t.start();
        while (!t.hasExpired(5000)) {
            QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(") Z "))
                break;
            QThread::msleep(5);
        }
    }
    ~Zombie() {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

// A prompt seam that also notes whether the work's status line was still showing when a
// message came up.
struct WatchingPrompts : test::ScriptedPrompts {
    QWidget* window = nullptr;
    QList<bool> lineShown;
    bool show(const Prompt& p) override {
        const auto* line =
            window ? window->findChild<QWidget*>(QStringLiteral("stBar_safekeeping")) : nullptr;
        lineShown << (line && line->isVisible());
        return ScriptedPrompts::show(p);
    }
};

} // namespace

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void windowComesBeforeTheCheckEnds_data();
    void windowComesBeforeTheCheckEnds();
    void theLoginShowsTheWorkAndItsCancel();
    void afterTheLoginTheFrameTakesTheFirstClick();
    void cancellingTheBackupAloneSaysSo();
    void whenTheCheckRuns_data();
    void whenTheCheckRuns();
    void damagedPageFoundAfterTheWindowStopsTheProgram_data();
    void damagedPageFoundAfterTheWindowStopsTheProgram();
    void serverStartsWithoutTheFilesWork();
};

void TestStart::windowComesBeforeTheCheckEnds_data() {
    QTest::addColumn<bool>("backupMade"); // the day's backup is there already
    QTest::addColumn<QString>("cancelledSays");
    QTest::newRow("check and backup due") << false << "已取消：下次启动时再检查和备份";
    QTest::newRow("only the check due") << true << "已取消：下次启动时再检查数据库文件";
}

// The first window is on the screen while the check of a big file still runs; the status
// line says so with a figure that moves, its 取消 stays where it is as the figure changes,
// and stops the check; then nothing counts as checked, and the line says what was stopped.
void TestStart::windowComesBeforeTheCheckEnds() {
    if (test::onServer())
        QSKIP("the check and the daily backup are the embedded file's");
    QFETCH(bool, backupMade);
    QFETCH(QString, cancelledSays);
    UiHarness ui;
    TestDatabase t;
    fill(t.db(), 3000);
    const QString backup = QDir(safekeeping::backupFolder(t.settings())).filePath(today());
    if (backupMade) {
        QVERIFY(QDir().mkpath(QFileInfo(backup).absolutePath()));
        QVERIFY(safekeeping::backup(t.db(), backup));
    }
    const SlowCheck slow(8000); // its figure moves by a tenth in a second and a half
    ProgramStart start(t.db(), t.settings(), kQuiet);
    QVERIFY(start.start());
    QVERIFY(QTest::qWaitForWindowExposed(start.window()));
    QTRY_VERIFY(start.work() && start.work()->isRunning());
    QLabel* said = statusText(start.window());
    QVERIFY(said);
    QTRY_VERIFY(said->text().startsWith(QStringLiteral("正在检查数据库文件…")));
    QVERIFY(said->isVisible());
    QVERIFY(!start.work()->isFinished());
    // the day's backup waits for the check: nothing read the whole file before the window
    QCOMPARE(QFile::exists(backup), backupMade);
    auto* cancel = start.window()->findChild<QToolButton*>(QStringLiteral("btn_StopSafekeeping"));
    QVERIFY(cancel && cancel->isVisible());
    // the figure moves, and the 取消 beside it keeps its place
    QTRY_VERIFY(said->text().endsWith(QLatin1Char('%')));
    QCoreApplication::processEvents();
    const QString first = said->text();
    const QPoint at = cancel->mapTo(start.window(), QPoint());
    QTRY_VERIFY(said->text() != first && said->text().endsWith(QStringLiteral("%")) &&
                said->text().size() != first.size());
    QCoreApplication::processEvents();
    QCOMPARE(cancel->mapTo(start.window(), QPoint()), at);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(start.work()->isFinished());
    QCOMPARE(said->text(), cancelledSays);
    QVERIFY(!cancel->isVisible());
    QVERIFY(safekeeping::pageCheckDue(t.db().settings(), QDateTime::currentDateTimeUtc()));
    QVERIFY(ui.prompts().prompts.isEmpty());
    QVERIFY(ui.exitRequests.isEmpty());
}

// The login waits for its answer and the main window takes no clicks meanwhile: the work
// shows in the login too, and its 取消 there stops it.
void TestStart::theLoginShowsTheWorkAndItsCancel() {
    if (test::onServer())
        QSKIP("the check is the embedded file's");
    UiHarness ui;
    TestDatabase t;
    fill(t.db(), 500);
    const SlowCheck slow(60000);
    ProgramStart start(t.db(), t.settings(), TF_Main::Options{false, true});
    QVERIFY(start.start());
    QVERIFY(QTest::qWaitForWindowExposed(start.window()));
    TF_logon* login = nullptr;
    QTRY_VERIFY((login = start.window()->findChild<TF_logon*>()) && login->isVisible());
    QTRY_VERIFY(start.work() && start.work()->isRunning());
    QLabel* said = nullptr;
    QTRY_VERIFY((said = login->findChild<QLabel*>(QStringLiteral("lbl_Safekeeping"))) &&
                said->isVisible());
    QTRY_VERIFY(said->text().startsWith(QStringLiteral("正在检查数据库文件…")));
    auto* cancel = login->findChild<QToolButton*>(QStringLiteral("btn_StopSafekeeping"));
    QVERIFY(cancel && cancel->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(start.work()->isFinished());
    QCOMPARE(said->text(), QStringLiteral("已取消：下次启动时再检查和备份"));
    QCOMPARE(statusText(start.window())->text(), said->text());
    QVERIFY(!cancel->isVisible());
    QVERIFY(login->isVisible()); // the login itself goes on
    QVERIFY(safekeeping::pageCheckDue(t.db().settings(), QDateTime::currentDateTimeUtc()));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

// Logged in while the check runs: the login gone, the frame is the active window again, so
// the first click on a menu opens it (it would only have made the frame active, and the
// press could be lost).
void TestStart::afterTheLoginTheFrameTakesTheFirstClick() {
    if (test::onServer())
        QSKIP("the check is the embedded file's");
    UiHarness ui;
    TestDatabase t;
    fill(t.db(), 500);
    UserAccount clerk;
    clerk.login = clerk.displayName = QStringLiteral("clerk");
    clerk.role = Role::Admin;
    QString error;
    const std::optional<qint64> id =
        users::add(t.db(), t.session(), clerk, QStringLiteral("Start123"), &error);
    QVERIFY2(id, qPrintable(error));
    QVERIFY(t.db().exec(QStringLiteral("UPDATE app_user SET must_change = 0 WHERE user_id = ?"),
                        {*id}));
    test::copyProgramAssets(t.settings().programDir()); // the navigation map's pictures
    const SlowCheck slow(60000);
    ProgramStart start(t.db(), t.settings(), TF_Main::Options{false, true});
    QVERIFY(start.start());
    TF_Main* main = start.window();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    TF_logon* login = nullptr;
    QTRY_VERIFY((login = main->findChild<TF_logon*>()) && login->isVisible());
    QTRY_VERIFY(start.work() && start.work()->isRunning());
    QVERIFY(QTest::qWaitForWindowActive(login));
    auto* user = login->findChild<QLineEdit*>(QStringLiteral("edt_USER"));
    auto* pass = login->findChild<QLineEdit*>(QStringLiteral("edt_PASS"));
    user->clear();
    test::typeText(user, QStringLiteral("clerk"));
    test::typeText(pass, QStringLiteral("Start123"));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("btn_OK")), Qt::LeftButton);
    QTRY_VERIFY(main->isLoggedIn());
    QTRY_VERIFY(!main->findChild<TF_logon*>());
    QVERIFY(!start.work()->isFinished()); // the check still runs
    QTRY_VERIFY(main->isActiveWindow());
    // the first click on a menu opens it
    QMenuBar* bar = main->menuBar();
    QMenu* menu = bar->findChild<QMenu*>(QStringLiteral("mnu_System"));
    QVERIFY(menu);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    QVERIFY2(ui.prompts().prompts.isEmpty(), qPrintable(ui.prompts().lastText()));
}

// With no check due, the 取消 stops the day's backup, and the line says that it was the
// backup, for the next start.
void TestStart::cancellingTheBackupAloneSaysSo() {
    if (test::onServer())
        QSKIP("the daily backup is the embedded file's");
    UiHarness ui;
    TestDatabase t;
    fill(t.db(), 10000); // more pages than the backup copies in one step
    safekeeping::recordPageCheck(t.db().settings(), QDateTime::currentDateTimeUtc().addSecs(-3600));
    StartWork::setBackupDelayForTests(60000);
    auto back = qScopeGuard([] { StartWork::setBackupDelayForTests(0); });
    ProgramStart start(t.db(), t.settings(), kQuiet);
    QVERIFY(start.start());
    QVERIFY(QTest::qWaitForWindowExposed(start.window()));
    QTRY_VERIFY(
        statusText(start.window()) &&
        statusText(start.window())->text().startsWith(QStringLiteral("正在做今天的自动备份…")));
    auto* cancel = start.window()->findChild<QToolButton*>(QStringLiteral("btn_StopSafekeeping"));
    QVERIFY(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(start.work()->isFinished());
    QCOMPARE(statusText(start.window())->text(),
             QStringLiteral("已取消：今天的自动备份下次启动时再做"));
    QVERIFY(!QFile::exists(QDir(safekeeping::backupFolder(t.settings())).filePath(today())));
    QVERIFY(!safekeeping::pageCheckDue(t.db().settings(), QDateTime::currentDateTimeUtc()));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

void TestStart::whenTheCheckRuns_data() {
    QTest::addColumn<int>("checkedHoursAgo"); // -1: never
    QTest::addColumn<QString>("leftOpenBy");  // a program's mark left beside the file
    QTest::addColumn<bool>("runs");
    QTest::newRow("never checked") << -1 << "" << true;
    QTest::newRow("checked an hour ago, closed cleanly") << 1 << "" << false;
    QTest::newRow("checked 25 hours ago") << 25 << "" << true;
    QTest::newRow("checked an hour ago, a program died with it open") << 1 << "dead" << true;
    QTest::newRow("checked an hour ago, left open before the computer restarted")
        << 1 << "other boot" << true;
    QTest::newRow("checked an hour ago, a program killed a moment ago (not yet reaped)")
        << 1 << "zombie" << true;
    QTest::newRow("checked an hour ago, its program's id now another program's")
        << 1 << "id reused" << true;
    QTest::newRow("checked an hour ago, open in a program still running")
        << 1 << "running" << false;
    QTest::newRow("checked an hour ago, open in a program still running (a mark without its start)")
        << 1 << "running, old mark" << false;
    QTest::newRow("checked an hour ago, open on another computer") << 1 << "other host" << false;
}

// The check runs when the file was not checked within the day or not closed cleanly since;
// a check that ran and found the pages whole is on record for the next start, and the day's
// backup is made after the window.
void TestStart::whenTheCheckRuns() {
    if (test::onServer())
        QSKIP("the check is the embedded file's");
    QFETCH(int, checkedHoursAgo);
    QFETCH(QString, leftOpenBy);
    QFETCH(bool, runs);
    UiHarness ui;
    TestDatabase t;
    fill(t.db(), 200);
    const DatabaseSettings& s = t.db().settings();
    if (checkedHoursAgo >= 0)
        safekeeping::recordPageCheck(
            s, QDateTime::currentDateTimeUtc().addSecs(-3600 * checkedHoursAgo));
    const QString host = QSysInfo::machineHostName();
    QByteArray mark;
    if (leftOpenBy == "dead")
        mark = QStringLiteral("%1\n%2\n%3\n").arg(deadPid()).arg(host, bootId()).toUtf8();
    else if (leftOpenBy == "other boot")
        mark = QStringLiteral("1\n%1\n00000000-0000-0000-0000-000000000000\n").arg(host).toUtf8();
    else if (leftOpenBy == "running") // init runs as long as the computer
        mark = QStringLiteral("1\n%1\n%2\n%3\n").arg(host, bootId(), startOf(1)).toUtf8();
    else if (leftOpenBy == "running, old mark")
        mark = QStringLiteral("1\n%1\n%2\n").arg(host, bootId()).toUtf8();
    else if (leftOpenBy == "id reused") // the mark's program started at another time than init
        mark = QStringLiteral("1\n%1\n%2\n%3\n")
                   .arg(host, bootId(), QString::number(startOf(1).toLongLong() + 12345))
                   .toUtf8();
    std::unique_ptr<Zombie> zombie;
    if (leftOpenBy == "zombie") {
        zombie = std::make_unique<Zombie>();
        mark = QStringLiteral("%1\n%2\n%3\n%4\n")
                   .arg(zombie->pid)
                   .arg(host, bootId(), startOf(zombie->pid))
                   .toUtf8();
    } else if (leftOpenBy == "other host")
        mark = QStringLiteral("%1\nanother-station\n%2\n").arg(deadPid()).arg(bootId()).toUtf8();
    const QString markFile = s.path + QStringLiteral(".open-4242-0badf00d");
    if (!mark.isEmpty())
        writeFile(markFile, mark);

    const SlowCheck slow(60000);
    {
        ProgramStart start(t.db(), t.settings(), kQuiet);
        QVERIFY(start.start());
        QVERIFY(QTest::qWaitForWindowExposed(start.window()));
        QTRY_VERIFY(start.work());
        if (runs) {
            QTRY_VERIFY(statusText(start.window())
                            ->text()
                            .startsWith(QStringLiteral("正在检查数据库文件…")));
            QVERIFY(!start.work()->isFinished());
        } else {
            // a check would take a minute: the backup alone is done in moments
            QTRY_VERIFY(start.work()->isFinished());
            QCOMPARE(statusText(start.window())->text(), QStringLiteral("今天的自动备份已完成"));
        }
        // a mark of a program that did not end is never taken for one that did
        QCOMPARE(QFile::exists(markFile), !mark.isEmpty() && !runs);
    }
    // this program's own mark went with it
    QCOMPARE(QDir(QFileInfo(s.path).absolutePath())
                 .entryList({"Data.db.open-*"}, QDir::Files | QDir::Hidden)
                 .size(),
             QFile::exists(markFile) ? 1 : 0);
    if (!runs)
        return;
    // once the check is let run, it is on record: the next start leaves it
    StartWork::setCheckDelayForTests(0);
    ProgramStart again(t.db(), t.settings(), kQuiet);
    QVERIFY(again.start());
    QTRY_VERIFY(again.work() && again.work()->isFinished());
    QVERIFY(!safekeeping::pageCheckDue(s, QDateTime::currentDateTimeUtc()));
    QVERIFY(QFile::exists(QDir(safekeeping::backupFolder(t.settings())).filePath(today())));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

void TestStart::damagedPageFoundAfterTheWindowStopsTheProgram_data() {
    QTest::addColumn<bool>("olderBackup"); // a daily backup of an earlier day is there
    QTest::newRow("no backup yet") << false;
    QTest::newRow("yesterday's backup") << true;
}

// Damage the check finds after the window is up stops the program with the message of the
// check before the window: what is damaged, in the program's words (the engine's own as the
// detail), and how to restore, naming the backups only where there are some; the check's
// status line has gone by then; every window goes.
void TestStart::damagedPageFoundAfterTheWindowStopsTheProgram() {
    if (test::onServer())
        QSKIP("the page check is the embedded file's");
    QFETCH(bool, olderBackup);
    UiHarness ui;
    auto prompts = std::make_shared<WatchingPrompts>();
    PromptSeam::install(prompts);
    auto seamBack = qScopeGuard([] { PromptSeam::install(nullptr); });
    TestDatabase t;
    fill(t.db(), 2000);
    QVERIFY(t.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString folder = safekeeping::backupFolder(t.settings());
    if (olderBackup) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(safekeeping::backup(
            t.db(), QDir(folder).filePath(
                        QStringLiteral("Data-%1.db")
                            .arg(QDate::currentDate().addDays(-1).toString("yyyyMMdd")))));
    }
    // checked yesterday evening, but a program died with the file open since
    safekeeping::recordPageCheck(t.db().settings(), QDateTime::currentDateTimeUtc().addSecs(-3600));
    writeFile(t.dbPath() + QStringLiteral(".open-4242-0badf00d"),
              QStringLiteral("%1\n%2\n%3\n")
                  .arg(deadPid())
                  .arg(QSysInfo::machineHostName(), bootId())
                  .toUtf8());
    t.db().close();
    // scribble over a page in the middle of the file, as a bad sector would
    {
        QFile f(t.dbPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 page = 4096;
        QVERIFY(f.size() > 40 * page);
        f.seek((f.size() / page / 2) * page);
        f.write(QByteArray(int(page), '\x5a'));
    }
    const SlowCheck slow(300);
    ProgramStart start(t.db(), t.settings(), kQuiet);
    QVERIFY(start.start());
    prompts->window = start.window();
    QVERIFY(QTest::qWaitForWindowExposed(start.window()));
    QVERIFY(prompts->prompts.isEmpty());
    QTRY_VERIFY(statusText(start.window()) && statusText(start.window())->isVisible());
    QTRY_COMPARE(ui.exitRequests, QList<int>{1});
    QCOMPARE(prompts->prompts.size(), 1);
    QCOMPARE(prompts->lineShown, QList<bool>{false});
    const Prompt& p = prompts->prompts.last();
    const QString said = p.text;
    const QString head =
        QStringLiteral("数据库文件 %1 已损坏：\n").arg(QDir::toNativeSeparators(t.dbPath()));
    QVERIFY2(said.startsWith(head), qPrintable(said));
    // what was found in Chinese; the engine's English only in the detail
    const QString found = said.mid(head.size()).section(QStringLiteral("\n\n"), 0, 0);
    QVERIFY2(!found.isEmpty() && !found.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
             qPrintable(found));
    QVERIFY2(p.detail.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}"))),
             qPrintable(p.detail));
    QVERIFY2(said.contains(QStringLiteral("\n\n程序已停止。请从备份恢复：在终端运行\n  ")),
             qPrintable(said));
    const QString where = QDir::toNativeSeparators(folder);
    if (olderBackup)
        QVERIFY2(
            said.endsWith(QStringLiteral(" --restore 备份文件\n每天第一次启动时的自动备份在 %1。")
                              .arg(where)),
            qPrintable(said));
    else
        QVERIFY2(said.endsWith(
                     QStringLiteral(" --restore 备份文件\n还没有自动备份（每天第一次启动时做，放在 "
                                    "%1）：请用另外保存的备份。")
                         .arg(where)),
                 qPrintable(said));
    QCOMPARE(p.kind, PromptKind::Error);
    QVERIFY(!start.window()->isVisible());
    // no backup of a damaged file, and the next start checks it again
    QVERIFY(!QFile::exists(QDir(folder).filePath(today())));
    QVERIFY(safekeeping::pageCheckDue(t.db().settings(), QDateTime::currentDateTimeUtc()));
}

// A server is checked by the server: its window comes with no work on a file behind it.
void TestStart::serverStartsWithoutTheFilesWork() {
    if (!test::onServer())
        QSKIP("the server's start");
    UiHarness ui;
    TestDatabase t;
    ProgramStart start(t.db(), t.settings(), kQuiet);
    QVERIFY(start.start());
    QVERIFY(QTest::qWaitForWindowExposed(start.window()));
    // past the paint after which the work of a file begins
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!start.work());
    QVERIFY(!statusText(start.window()));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

QTEST_MAIN(TestStart)
#include "tst_start.moc"
