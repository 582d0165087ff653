/*
 * Starts the program either as a console tool or as the desktop application, chosen from the raw
 * arguments before any Qt object exists. A console run checks system.ini, handles one command
 * (setting the login password, creating or seeding the database with server login setup on a
 * server, or backup and restore) and exits with 0 or 1. Passwords are read from standard input
 * with echo off, and two globals let a signal handler put the terminal back. Otherwise the
 * settings and database pass to ProgramStart and the Qt event loop runs.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "core/auth/login_account.h"
#include "core/auth/users.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/safekeeping.h"
#include "core/db/server_rights.h"
#include "core/workflow/demo_documents.h"
#include "freight_version.h"
#include "ui/app/main_window.h"
#include "ui/app/program_start.h"
#include "ui/common/file_folders.h"
#include "ui/common/prompts.h"
#include "ui/common/translations.h"

using namespace freight;

namespace {

// Reads argv directly because the application object must exist before QCommandLineParser can run;
// only these exact spellings and the --backup=/--restore= forms make a console run.
bool wantsConsoleOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--init" || a == "--demo" || a == "--set-password" || a == "--help" || a == "-h" ||
            a == "--version" || a == "-v" || a == "--backup" || a == "--restore" ||
            a.startsWith("--backup=") || a.startsWith("--restore="))
            return true;
    }
    return false;
}

// Declared ahead so runConsoleCommand can hand over to the server setup defined further down.
std::optional<QString> readSecret(QTextStream& out, const char* prompt);
int runServerInit(Database& db);

// Handles --init and --demo and returns the exit code. On a server without --demo it reports the
// schema and goes on to per-person login setup; otherwise it prepares the user accounts and, for
// --demo, seeds master data and then documents.
int runConsoleCommand(Database& db, const AppSettings& settings, bool demo) {
    QTextStream err(stderr);
    if (!db.open()) {
        err << db.lastError() << Qt::endl;
        return 1;
    }
    // With --demo set, a server database takes the embedded path below, so no server logins are
    // set up.
    if (!demo && !db.settings().isEmbedded()) {
        QTextStream(stdout) << (db.createdSchema() ? "已在数据库 " : "数据库 ") << db.location()
                            << (db.createdSchema() ? " 中建立了数据表和编号计数器。"
                                                   : " 已有数据表。")
                            << Qt::endl;
        return runServerInit(db);
    }
    QTextStream out(stdout);
    if (db.createdSchema())
        out << "已在数据库 " << db.location() << " 中建立 " << db.tableNames().size()
            << " 张数据表和编号计数器。" << Qt::endl;
    else
        out << "数据库 " << db.location() << " 已就绪：已有 " << db.tableNames().size()
            << " 张数据表。" << Qt::endl;
    QString accounts, error;
    // Any text users::prepare leaves in accounts is printed; an empty one prints nothing.
    if (!users::prepare(db, settings, &accounts, &error)) {
        err << error << Qt::endl;
        return 1;
    }
    if (!accounts.isEmpty())
        out << accounts << Qt::endl;
    if (demo) {

        if (!demo::seed(db, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        demo::DocumentCounts made;
        // Documents are seeded with a default Session, after the master data above; made receives
        // the counts for the report.
        if (!demo::seedDocuments(db, Session{}, &made, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        out << "演示数据已写入：站点、区域、客户、货品、车辆和司机，以及 " << made.notes
            << " 张托运单、" << made.tickets << " 张作业票、" << made.bills
            << " 张运输单（未起运、已起运、已完成）。" << Qt::endl;
    }
    return 0;
}

// --backup FILE and --restore FILE, with the progress on the terminal.
int runSafekeeping(Database& db, const AppSettings& settings, const QString& backupFile,
                   const QString& restoreFile) {
    QTextStream out(stdout), err(stderr);
    // a restore needs no working database: it is there to replace a damaged or missing one
    if (!backupFile.isEmpty()) {
        // an empty or missing file beside backups is not backed up as a new, empty database
        if (const QString missing = safekeeping::missingDatabase(settings, db.settings());
            !missing.isEmpty()) {
            err << missing << Qt::endl;
            return 1;
        }
        if (!db.open()) {
            err << db.lastError() << Qt::endl;
            return 1;
        }
    }
    // Progress is printed once per tens band: with shownPercent at 12, calls at 15% and 19% print
    // nothing and one at 20% prints "20% ". A total of zero or less prints nothing; the callback
    // always returns true.
    int shownPercent = -1;
    const safekeeping::Progress progress = [&](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : -1;
        if (percent >= 0 && percent / 10 != shownPercent / 10) {
            shownPercent = percent;
            out << percent << "% " << Qt::flush;
        }
        return true;
    };
    QString error;
    // When both files are given only the backup runs and returns here.
    if (!backupFile.isEmpty()) {
        const QString file = QFileInfo(backupFile).absoluteFilePath();
        if (!safekeeping::backup(db, file, progress, &error)) {
            err << Qt::endl << "备份失败：" << error << Qt::endl;
            return 1;
        }
        out << Qt::endl
            << "数据库 " << db.location() << " 已备份到 " << QDir::toNativeSeparators(file)
            << Qt::endl;
        return 0;
    }
    // kept receives where the replaced database was set aside, and stays empty when nothing was
    // kept.
    QString kept;
    if (!safekeeping::restore(db, QFileInfo(restoreFile).absoluteFilePath(), &kept, progress,
                              &error)) {
        err << Qt::endl << error << Qt::endl;
        return 1;
    }
    out << Qt::endl
        << "已从 " << QDir::toNativeSeparators(restoreFile) << " 恢复数据库 " << db.location();
    if (!kept.isEmpty())
        out << "；原来的数据库另存为 " << QDir::toNativeSeparators(kept);
    out << Qt::endl;
    return 0;
}

// The terminal's settings while a password is typed without echo, to put back if the typing
// is broken off with Ctrl+C.
termios g_terminal{};
// True only while echo is off, so the signal handler touches the terminal only then.
bool g_quiet = false;

// Puts the saved terminal settings back, then restores the default action and raises the signal
// again so the process still ends as that signal demands.
void restoreTerminal(int sig) {
    if (g_quiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

// One line of standard input; from a terminal without showing what is typed. Nothing when
// the input ends first.
std::optional<QString> readSecret(QTextStream& out, const char* prompt) {
    out << prompt << Qt::flush;
    // Echo is switched off only when standard input is a terminal whose settings could be read;
    // piped input is read as it comes.
    g_quiet = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_terminal) == 0;
    if (g_quiet) {
        termios quiet = g_terminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL keeps the newline of Enter visible, so the next output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // The handlers go in before the terminal changes, and g_quiet is already set, so an
        // interrupt from here on finds the saved settings.
        signal(SIGINT, restoreTerminal);
        signal(SIGTERM, restoreTerminal);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    // Afterwards SIGINT and SIGTERM go back to their default actions, not to whatever handlers
    // were there before.
    if (g_quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminal);
        g_quiet = false;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    } else {
        out << Qt::endl; // the terminal's own newline was not there to end the prompt's line
    }
    if (!read)
        return std::nullopt;
    // getline has already dropped the newline; the bytes are decoded in the locale's encoding.
    return QString::fromLocal8Bit(line);
}

// --init on a server: a login per person, set up or converted by the server's administrator.
int runServerInit(Database& db) {
    QTextStream out(stdout), err(stderr);
    QString error;
    const server::SetupPlan plan = server::plan(db, &error);
    if (!error.isEmpty()) {
        err << error << Qt::endl;
        return 1;
    }
    if (!plan.superuser) {
        err << "服务器角色 " << db.settings().user << " 不是超级用户，每人一个服务器登录没有设置"
            << (db.createdSchema() ? "（数据表已建立）" : "，什么也没有改动")
            << "。--init 要由服务器管理员来运行，例如在服务器上：\n"
            << "  sudo -u postgres " << QCoreApplication::applicationFilePath()
            << " --init --admin-user postgres\n"
            << "（system.ini 的 Database/Host 写 /var/run/postgresql 即经本机套接字连接）。"
            << Qt::endl;
        return 1;
    }
    if (!plan.secured && plan.accounts > 0)
        out << "这个数据库还是旧的做法（各站点共用一个服务器角色）：现在转换成每人一个服务器登录。"
            << Qt::endl;
    QString password;
    // A named first administrator means a password is needed; otherwise password stays empty when
    // passed to setUp.
    if (!plan.firstAdmin.isEmpty()) {
        out << (plan.createsFirstAdmin ? "新数据库的第一个用户是管理员 " : "管理员 ")
            << plan.firstAdmin << (plan.createsFirstAdmin ? "。" : " 还没有服务器上的密码。")
            << "请给它一个初始密码（第一次登录时须改成自己的）。" << Qt::endl;
        const std::optional<QString> first = readSecret(out, "初始密码：");
        // The second prompt is skipped once the first read hit the end of input.
        const std::optional<QString> second =
            first ? readSecret(out, "再输入一次：") : std::nullopt;
        if (!first || !second || *first != *second) {
            err << (first && second ? "两次输入的密码不同" : "没有读到密码")
                << "，服务器登录没有设置。" << Qt::endl;
            return 1;
        }
        if (const QString problem = users::passwordProblem(*first); !problem.isEmpty()) {
            err << problem << "服务器登录没有设置。" << Qt::endl;
            return 1;
        }
        password = *first;
    }
    server::SetupReport report;
    // On success the report is printed as done lines, then warnings, then users still without a
    // password.
    if (!server::setUp(db, password, &report, &error)) {
        err << error << Qt::endl << "服务器登录没有设置（这一步整个撤回了）。" << Qt::endl;
        return 1;
    }
    for (const QString& line : std::as_const(report.done))
        out << line << Qt::endl;
    for (const QString& line : std::as_const(report.warnings))
        out << "请注意：" << line << Qt::endl;
    if (!report.waiting.isEmpty())
        out << "这些用户还没有密码，还不能登录：" << report.waiting.join(QStringLiteral("、"))
            << "。\n"
            << "请管理员登录后在 系统管理 → 用户管理 "
               "里逐个选中，在“新密码”里填一个初始密码，按“重设密码”，"
               "再把密码告诉本人；各人第一次登录时改成自己的密码。"
            << Qt::endl;
    // The closing hint builds its example login from the settings' role prefix and loginRole for
    // the name quay.
    out << "各站点的 system.ini 只写服务器（[Database] 的 "
           "Driver、Host、Port、Name、SslMode，verify-full 时还有 "
           "SslRootCert：服务器的 CA 文件），不写用户和密码："
           "每个人在登录窗口用自己的用户名和密码登录。（在服务器上，各人的登录名是 "
        << server::rolePrefix(db.settings()) << " 加上大写的用户名，例如 "
        << server::loginRole(db.settings(), QStringLiteral("quay")) << "。）" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // QApplication is made only for the window path; console commands get a QCoreApplication,
    // which QCommandLineParser::process also needs.
    std::unique_ptr<QCoreApplication> app;
    if (wantsConsoleOnly(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("freightdesk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FREIGHT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("畅驰零担货运管理系统 3.0"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dbOption(
        QStringLiteral("database"),
        QStringLiteral("Use this SQLite database file instead of the one in system.ini."),
        QStringLiteral("path"));
    const QCommandLineOption initOption(
        QStringLiteral("init"),
        QStringLiteral(
            "Create the database (tables and counters) if it is missing, then exit. On a server, "
            "run by the server's administrator (see --admin-user): also sets it up "
            "with a database login per person, or converts an older one set up with "
            "a shared role, and asks for the first administrator's password."));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Fill an empty database with demo data, then exit."));
    const QCommandLineOption passwordOption(
        QStringLiteral("set-password"),
        QStringLiteral("Read a new login password from standard input (twice) and store its hash "
                       "in system.ini."));
    const QCommandLineOption backupOption(
        QStringLiteral("backup"),
        QStringLiteral("Write a backup of the database to FILE (pg_dump for a server), then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption restoreOption(
        QStringLiteral("restore"),
        QStringLiteral("Replace the embedded database with the backup FILE after checking it; the "
                       "replaced database "
                       "is kept as a dated copy beside it. Then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption adminOption(
        QStringLiteral("admin-user"),
        QStringLiteral("With --init on a server: connect as this server role (the server's "
                       "administrator, e.g. postgres) "
                       "instead of [Database] User. Its password is asked for (Enter for none: the "
                       "local socket or "
                       "~/.pgpass)."),
        QStringLiteral("NAME"));
    parser.addOptions({dbOption, initOption, demoOption, passwordOption, backupOption,
                       restoreOption, adminOption});
    // process() prints help or the version and exits for --help and --version, and stops with an
    // error on an unknown option.
    parser.process(*app);
    // The same rule that picked the application object, so messages go to the terminal exactly
    // when no widgets exist.
    const bool console = wantsConsoleOnly(argc, argv);

    AppSettings settings(QCoreApplication::applicationDirPath());
    // Settings that cannot be read stop the start: the program never works on a database (or
    // a login) that system.ini did not name.
    const SettingsCheck settingsCheck = settings.check();
    // A failed check ends the run with exit code 1 before any command, even --set-password.
    if (!settingsCheck.ok) {
        if (console)
            QTextStream(stderr) << settingsCheck.message << Qt::endl;
        else
            ShowPrompt(nullptr, settingsCheck.message, QStringLiteral("E"));
        return 1;
    }
    // When the check reports written, its message is shown as information and the start continues.
    if (settingsCheck.written) {
        if (console)
            QTextStream(stdout) << settingsCheck.message << Qt::endl;
        else
            ShowPrompt(nullptr, settingsCheck.message, QStringLiteral("I"));
    }
    // --set-password needs no database: it stores the password through LoginAccount::setPassword
    // and exits.
    if (parser.isSet(passwordOption)) {
        // from standard input, so that the password shows neither on the command line nor in
        // the process list, nor on the terminal as it is typed
        QTextStream out(stdout), err(stderr);
        const std::optional<QString> first = readSecret(out, "新密码：");
        const std::optional<QString> second =
            first ? readSecret(out, "再输入一次：") : std::nullopt;
        if (!first || !second || *first != *second) {
            err << (first && second ? "两次输入的密码不同，没有修改。" : "没有读到密码，没有修改。")
                << Qt::endl;
            return 1;
        }
        // the rules of every password of the program
        if (const QString problem = LoginAccount::setPassword(settings, *first);
            !problem.isEmpty()) {
            err << problem << "没有修改。" << Qt::endl;
            return 1;
        }
        out << "登录密码已修改（" << LoginAccount(settings).userName() << "）。" << Qt::endl;
        return 0;
    }
    DatabaseSettings dbSettings = settings.database();
    // --database overrides system.ini with a SQLite file, made absolute so it does not depend on
    // the working directory.
    if (parser.isSet(dbOption)) {
        dbSettings.driver = QStringLiteral("QSQLITE");
        dbSettings.path = QFileInfo(parser.value(dbOption)).absoluteFilePath();
    }
    // Ignored for an embedded database. An empty answer keeps the password already in the database
    // settings.
    if (parser.isSet(adminOption) && !dbSettings.isEmbedded()) {
        // the administrator's own connection, for this run only; its password never goes
        // into system.ini
        dbSettings.user = parser.value(adminOption);
        QTextStream out(stdout);
        // The prompt becomes a UTF-8 buffer that lives until the end of this statement, and
        // readSecret has returned by then.
        const std::optional<QString> password = readSecret(
            out, QStringLiteral("服务器角色 %1 的密码（经本机套接字或 ~/.pgpass 时直接回车）：")
                     .arg(dbSettings.user)
                     .toUtf8()
                     .constData());
        if (password && !password->isEmpty())
            dbSettings.password = *password;
    }
    Database db(dbSettings);

    // Commands are tried in this order, so with --init and --backup together only the init runs.
    if (parser.isSet(initOption) || parser.isSet(demoOption))
        return runConsoleCommand(db, settings, parser.isSet(demoOption));
    if (parser.isSet(backupOption) || parser.isSet(restoreOption))
        return runSafekeeping(db, settings, parser.value(backupOption),
                              parser.value(restoreOption));

    installQtTranslations(); // Qt's own dialogs in Chinese too
    // file dialogs open where the last file was chosen, after a restart too
    keepDialogFolderIn(&settings);

    // the checks before the first window, the window, and the file's check and the day's
    // backup once it is up
    ProgramStart start(db, settings);
    // A failed start ends the program with 1 before the event loop.
    if (!start.start())
        return 1;
    return app->exec();
}
