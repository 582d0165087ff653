// Import of a shipper's list: a file of N goods lines (two a note) read, checked and written
// through the import, against the same notes written through the core calls directly, on
// a fresh SQLite database each. Also the memory the read holds.
//
//   freight_bench_import [--lines N] [--dir DIR]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/reports/sheet_reader.h"
#include "core/reports/xlsx_export.h"
#include "core/workflow/consignment.h"
#include "core/workflow/note_import.h"

using namespace freight;

namespace {

// Prints to stderr and exits with 1, so nothing after a failed step runs.
[[noreturn]] void fail(const QString& why) {
    QTextStream(stderr) << why << Qt::endl;
    std::exit(1);
}

// Reads one field of /proc/self/status in kB: VmRSS is the current resident size, VmHWM the peak.
// It gives 0 when the file cannot be read or the key is absent.
long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The file's fourteen headers in column order; line() fills the same columns.
const QStringList kTitles = {"客户单号",   "发货人",   "发货人电话", "收货地", "收货人",
                             "收货人电话", "收货详址", "托运日期",   "总运费", "预收运费",
                             "货品名称",   "数量",     "重量",       "体积"};
const QStringList kPlaces = {"上海", "广州", "沈阳", "成都", "武汉"};

QStringList line(int i) {
    const int note = i / 2;
    return {QStringLiteral("D%1").arg(note),
            QStringLiteral("申达纺织"),
            QStringLiteral("021-63451234"),
            kPlaces[note % kPlaces.size()],
            QStringLiteral("收货人%1").arg(note % 97),
            QStringLiteral("010-64881234"),
            QStringLiteral("中关村大街%1号").arg(note % 200),
            QStringLiteral("2026-12-01"),
            i % 2 == 0 ? QStringLiteral("120") : QString(),
            i % 2 == 0 ? QStringLiteral("20") : QString(),
            i % 2 == 0 ? QStringLiteral("液晶电视") : QStringLiteral("笔记本电脑"),
            QString::number(1 + i % 3),
            QStringLiteral("25"),
            QStringLiteral("0.25")};
}

// Removes any earlier file at the path and seeds a new SQLite database. Only the settings are
// returned, and each step opens its own connection from them.
DatabaseSettings freshDb(const QString& dir, const QString& name) {
    DatabaseSettings s;
    s.path = QDir(dir).filePath(name);
    QFile::remove(s.path);
    Database db(s);
    QString err;
    if (!db.open() || !demo::seed(db, &err))
        fail(db.lastError() + err);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption linesOpt("lines", "goods lines in the file", "n", "100000");
    const QCommandLineOption dirOpt("dir", "work folder (a temporary one by default)", "dir");
    const QCommandLineOption filesOnly("files-only",
                                       "only write the files (run by the bench itself)");
    p.addOptions({linesOpt, dirOpt, filesOnly});
    p.process(app);
    QTemporaryDir temp;
    const QString dir = p.isSet(dirOpt) ? p.value(dirOpt) : temp.path();
    QDir().mkpath(dir);
    const int lines = p.value(linesOpt).toInt();
    QTextStream out(stdout);

    // the files: a CSV and a workbook of the same lines, written by another process so that
    // the memory figures below are the reading's alone
    const QString csv = QDir(dir).filePath("list.csv"), xlsx = QDir(dir).filePath("list.xlsx");
    // Without --files-only, the program runs itself with it and waits. The child writes both files
    // and returns before any measuring, so its memory never counts here.
    if (!p.isSet(filesOnly)) {
        QProcess maker;
        maker.setProcessChannelMode(QProcess::ForwardedChannels);
        maker.start(QCoreApplication::applicationFilePath(),
                    {"--files-only", "--lines", QString::number(lines), "--dir", dir});
        if (!maker.waitForFinished(-1) || maker.exitCode() != 0)
            fail("writing the files failed");
    } else {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            fail(f.errorString());
        // Values are joined with bare commas and no quoting; none of the values line() makes
        // contains a comma.
        f.write(kTitles.join(',').toUtf8() + '\n');
        for (int i = 0; i < lines; ++i)
            f.write(line(i).join(',').toUtf8() + '\n');
        GridExport g;
        g.title = "发货清单";
        g.headers = kTitles;
        for (int i = 0; i < lines; ++i)
            g.rows << line(i);
        QString err;
        if (!writeGridXlsx(g, xlsx, &err))
            fail(err);
        return 0;
    }
    out << lines << " goods lines (" << lines / 2 << " notes), CSV " << QFileInfo(csv).size() / 1024
        << " KB, xlsx " << QFileInfo(xlsx).size() / 1024 << " KB" << Qt::endl
        << Qt::endl
        << "| step | ms | RSS MB after |" << Qt::endl
        << "|---|---|---|" << Qt::endl;
    // Each row prints the step's time and the resident memory right after it, in MB.
    auto row = [&](const QString& step, qint64 ms) {
        out << "| " << step << " | " << ms << " | " << statusKb("VmRSS:") / 1024 << " |"
            << Qt::endl;
    };
    row("start", 0);

    QElapsedTimer t;
    SheetTable table;
    QString err;
    t.start();
    // The same table is filled by both reads. The check and write below use it as the CSV read
    // left it.
    if (!readSheet(xlsx, &table, &err, 200000, noteimport::knownTitles()))
        fail(err);
    row("read the workbook", t.elapsed());
    t.restart();
    if (!readSheet(csv, &table, &err, 200000, noteimport::knownTitles()))
        fail(err);
    row("read the CSV", t.elapsed());

    const DatabaseSettings importDb = freshDb(dir, "import.db"),
                           directDb = freshDb(dir, "direct.db");
    qint64 importMs = 0;
    {
        Database db(importDb);
        db.open();
        const noteimport::Mapping m = noteimport::guessMapping(table.headers, nullptr);
        t.restart();
        // The check's time counts toward the import's total together with the write's.
        noteimport::Plan plan = noteimport::check(db, table, m);
        const qint64 checkMs = t.elapsed();
        row(QStringLiteral("check (%1 good notes, %2 bad rows)")
                .arg(plan.goodNotes())
                .arg(plan.badRows()),
            checkMs);
        t.restart();
        const noteimport::Result r =
            noteimport::write(db, Session(), table, m, plan, "北京", "导入员");
        const qint64 writeMs = t.elapsed();
        // The import must write exactly lines/2 notes; any other count or any error ends the
        // bench.
        if (!r.error.isEmpty() || r.notes != lines / 2)
            fail(QStringLiteral("import: %1 notes, %2").arg(r.notes).arg(r.error));
        row("write through the import", writeMs);
        importMs = checkMs + writeMs;
    }
    qint64 directMs = 0;
    {
        // the same notes through the core calls the entry window makes
        Database db(directDb);
        db.open();
        t.restart();
        // Each note is built as a draft, given its two lines, headed from its even line and saved,
        // one at a time. This loop's time is the ratio's divisor.
        for (int n = 0; n < lines / 2; ++n) {
            consignment::NoteDraft d = *consignment::NoteDraft::create(db);
            for (int i = 2 * n; i < 2 * n + 2; ++i) {
                const QStringList c = line(i);
                d.addLine({c[10], i % 2 ? QStringLiteral("台") : QStringLiteral("台"),
                           QStringLiteral("易碎品"), 0, c[11], c[12], c[13], QString()});
            }
            const QStringList c = line(2 * n);
            consignment::NoteHeader h;
            h.sendName = c[1];
            h.sendTel = c[2];
            h.receAddr = c[3];
            h.receName = c[4];
            h.receTel = c[5];
            h.receUnit = c[6];
            h.step = "普通";
            h.payType = "现金付";
            h.isDate = h.receDate = QDateTime::currentDateTime();
            h.totalFreight = c[8];
            h.prepaidFreight = c[9];
            h.unpaidFreight = "100";
            const consignment::Totals tt = d.totals();
            // Pieces, weight and volume come from the draft's own totals of its two lines, not
            // from the file.
            h.pieces = tt.amount;
            h.weight = tt.weight;
            h.volume = tt.volume;
            h.maker = "导入员";
            if (!d.save(db, Session(), h, "北京", &err))
                fail(err);
        }
        directMs = t.elapsed();
        row("the same notes through the core calls", directMs);
    }
    // With check and write at 3000 ms against 2000 ms direct, the ratio prints 1.50. VmHWM is the
    // peak over the whole run, reads included.
    out << Qt::endl
        << "import (check + write) / direct: "
        << QString::number(double(importMs) / double(directMs), 'f', 2) << "; peak RSS "
        << statusKb("VmHWM:") / 1024 << " MB" << Qt::endl;
    return 0;
}
