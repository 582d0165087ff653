#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTextStream>
#include <memory>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/auth/login_account.h"
#include "core/db/demo_data.h"
#include "core/workflow/demo_documents.h"
#include "freight_version.h"
#include "ui/app/main_window.h"
#include "ui/common/prompts.h"
#include "ui/common/translations.h"

using namespace freight;

namespace {

bool wantsConsoleOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--init" || a == "--demo" || a == "--set-password" || a == "--help" || a == "-h" || a == "--version" ||
            a == "-v")
            return true;
    }
    return false;
}

int runConsoleCommand(Database& db, bool demo) {
    QTextStream err(stderr);
    if (!db.open()) {
        err << db.lastError() << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    out << "数据库 " << db.location() << " 已就绪，共 " << db.tableNames().size() << " 张数据表。" << Qt::endl;
    if (demo) {
        QString error;
        if (!demo::seed(db, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        demo::DocumentCounts made;
        if (!demo::seedDocuments(db, &made, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        out << "演示数据已写入：站点、区域、客户、货品、车辆和司机，以及 " << made.notes << " 张托运单、" << made.tickets
            << " 张作业票、" << made.bills << " 张运输单（未起运、已起运、已完成）。" << Qt::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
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
    const QCommandLineOption dbOption(QStringLiteral("database"),
                                      QStringLiteral("Use this SQLite database file instead of the one in system.ini."),
                                      QStringLiteral("path"));
    const QCommandLineOption initOption(QStringLiteral("init"),
                                        QStringLiteral("Create the database (tables and counters) if it is missing, then exit."));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Fill an empty database with demo data, then exit."));
    const QCommandLineOption passwordOption(
        QStringLiteral("set-password"),
        QStringLiteral("Read a new login password from standard input (twice) and store its hash in system.ini."));
    parser.addOptions({dbOption, initOption, demoOption, passwordOption});
    parser.process(*app);

    AppSettings settings(QCoreApplication::applicationDirPath());
    if (parser.isSet(passwordOption)) {
        // from standard input, so that the password shows neither on the command line nor in
        // the process list
        QTextStream in(stdin), out(stdout), err(stderr);
        out << "新密码：" << Qt::flush;
        const QString first = in.readLine();
        out << "再输入一次：" << Qt::flush;
        const QString second = in.readLine();
        if (first.isEmpty() || first != second) {
            err << (first.isEmpty() ? "密码不能为空，没有修改。" : "两次输入的密码不同，没有修改。") << Qt::endl;
            return 1;
        }
        LoginAccount::setPassword(settings, first);
        out << "登录密码已修改（" << LoginAccount(settings).userName() << "）。" << Qt::endl;
        return 0;
    }
    DatabaseSettings dbSettings = settings.database();
    if (parser.isSet(dbOption)) {
        dbSettings.driver = QStringLiteral("QSQLITE");
        dbSettings.path = QFileInfo(parser.value(dbOption)).absoluteFilePath();
    }
    Database db(dbSettings);

    if (parser.isSet(initOption) || parser.isSet(demoOption))
        return runConsoleCommand(db, parser.isSet(demoOption));

    installQtTranslations(); // Qt's own dialogs in Chinese too

    // Without a database the program still starts; windows that need it report their own errors.
    if (!db.open())
        ShowPrompt(nullptr, db.lastError(), QStringLiteral("E"));

    QApplication::setWindowIcon(QIcon(QDir(settings.programDir()).filePath(QStringLiteral("程序图片/关于.png"))));
    TF_Main w(db, settings);
    // fill the screen even where no window manager maximises for us
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.setGeometry(screen->availableGeometry());
    w.showMaximized();
    return app->exec();
}
