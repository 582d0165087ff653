#pragma once

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "support/postgres_server.h"
#include "ui/common/prompts.h"

// What the benches that time windows on a big database against an empty one and one of 1,000
// notes share: their options, a message box taken as the bench's failure, the lock file held
// while measuring, and the three databases made on each engine asked for.
namespace freight::bench {

inline void addSizeOptions(QCommandLineParser& p, const QString& dir) {
    p.addHelpOption();
    p.addOption({QStringLiteral("notes"), QStringLiteral("Notes to generate (default 1000000)."),
                 QStringLiteral("N"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("Folder that keeps the SQLite databases."),
                 QStringLiteral("DIR"), dir});
    p.addOption({QStringLiteral("big"),
                 QStringLiteral("An SQLite file already generated, copied for the big database."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Runs per measurement (default 5)."),
                 QStringLiteral("K"), QStringLiteral("5")});
    p.addOption({QStringLiteral("engines"), QStringLiteral("sqlite, postgres or both (default)."),
                 QStringLiteral("E"), QStringLiteral("sqlite,postgres")});
    p.addOption({QStringLiteral("lock"),
                 QStringLiteral("A lock file held while measuring (not while generating)."),
                 QStringLiteral("FILE")});
}

// A message the windows give is a failure of the bench, said and not waited on.
class SayPrompts : public PromptSeam {
public:
    bool show(const Prompt& p) override {
        QTextStream(stdout) << "prompt: " << p.text << Qt::endl;
        std::exit(1);
    }
};

// Holds the lock file (when one was given) for as long as it lives.
struct LockHeld {
    int fd = -1;
    explicit LockHeld(const QString& path) {
        if (path.isEmpty())
            return;
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0666);
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    ~LockHeld() {
        if (fd >= 0)
            ::close(fd);
    }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
};

// The three databases of an engine, by the names the tables print.
using Sizes = QList<std::pair<QString, Database*>>;

// Makes the empty, the 1,000-note and the big database on each engine the options ask for,
// fills each (prepare: the database, its notes, whether it gets data at all) and measures
// them (measure: the engine's name and the three). afterServer runs while the server is still
// up. 1 when a database could not be made, else 0.
inline int onEachEngine(const QCommandLineParser& p,
                        const std::function<bool(Database&, int, bool)>& prepare,
                        const std::function<void(const QString&, const Sizes&)>& measure,
                        const std::function<void(Database& big)>& afterServer = {}) {
    QTextStream out(stdout);
    const int notes = p.value(QStringLiteral("notes")).toInt();
    const QStringList engines = p.value(QStringLiteral("engines")).split(QLatin1Char(','));
    const QString big = notes >= 1000000 ? QStringLiteral("1M") : QString::number(notes);
    const auto prepared = [&](Database& empty, Database& small, Database& large) {
        return prepare(empty, 0, false) && prepare(small, 1000, true) &&
               prepare(large, notes, true);
    };
    if (engines.contains(QStringLiteral("sqlite"))) {
        QTemporaryDir emptyDir;
        const QString dir = p.value(QStringLiteral("dir"));
        const QString smallDir = dir + QStringLiteral("/1k"), bigDir = dir + QStringLiteral("/big");
        QDir().mkpath(smallDir + QStringLiteral("/Data"));
        QDir().mkpath(bigDir + QStringLiteral("/Data"));
        AppSettings emptySettings(emptyDir.path()), smallSettings(smallDir), bigSettings(bigDir);
        const QString bigFile = bigSettings.database().path;
        if (p.isSet(QStringLiteral("big")) && !QFile::exists(bigFile)) {
            out << "copying " << p.value(QStringLiteral("big")) << Qt::endl;
            if (!QFile::copy(p.value(QStringLiteral("big")), bigFile)) {
                out << "cannot copy it to " << bigFile << Qt::endl;
                return 1;
            }
        }
        Database empty(emptySettings.database()), small(smallSettings.database()),
            large(bigSettings.database());
        if (!prepared(empty, small, large))
            return 1;
        measure(QStringLiteral("SQLite"),
                {{QStringLiteral("empty"), &empty}, {QStringLiteral("1k"), &small}, {big, &large}});
    }
    if (engines.contains(QStringLiteral("postgres"))) {
        test::PostgresServer server;
        if (!server.ok()) {
            out << "no PostgreSQL server: " << server.reason() << Qt::endl;
            return 1;
        }
        Database empty(server.freshDatabase()), small(server.freshDatabase()),
            large(server.freshDatabase());
        if (!prepared(empty, small, large))
            return 1;
        measure(QStringLiteral("PostgreSQL"),
                {{QStringLiteral("empty"), &empty}, {QStringLiteral("1k"), &small}, {big, &large}});
        if (afterServer)
            afterServer(large);
    }
    return 0;
}

} // namespace freight::bench
