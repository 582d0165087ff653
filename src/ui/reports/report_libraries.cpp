/*
 * Loads a report library at print time and calls one named export in it. A path written in Windows
 * form is turned into this platform's file name and looked for in the program folder and its
 * parent, in an order each caller picks. The library is then loaded, the export is resolved by
 * name and called with UTF-16 text pointers, and the library is unloaded. Those pointers point
 * into QString buffers, so every string has to outlive the call.
 */
#include "ui/reports/report_libraries.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "core/db/database.h"
#include "reportlibs/report_abi.h"
#include "ui/common/prompts.h"

namespace freight {

// Example: "Dll_Com\\主明细报表\\DllHeadDetailRp.dll" becomes "Dll_Com/主明细报表/DllHeadDetailRp" and then
// gets ".dll", ".dylib" or ".so". A ".DLL" suffix in any case is stripped too, and a path with no
// suffix just gets one added.
QString platformLibraryPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        p.chop(4);
#if defined(Q_OS_WIN)
    return p + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return p + QStringLiteral(".dylib");
#else
    return p + QStringLiteral(".so");
#endif
}

namespace {

QString findLibrary(const QString& programDir, const QString& path, bool parentFirst) {
    const QString rel = platformLibraryPath(path);
    QDir program(programDir);
    QDir parent(programDir);
    parent.cdUp();
    // Only the search order differs between callers; an empty result means neither candidate is an
    // existing regular file.
    const QStringList candidates = parentFirst
                                       ? QStringList{parent.filePath(rel), program.filePath(rel)}
                                       : QStringList{program.filePath(rel), parent.filePath(rel)};
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

// The library stays loaded only for the call.
template <typename Fn, typename Call>
bool callExport(const QString& file, const QString& exportName, Call call) {
    QLibrary lib(file);
    if (!lib.load())
        return false;
    // A missing export resolves to null, which fails the call without calling anything.
    auto fn = reinterpret_cast<Fn>(lib.resolve(exportName.toLatin1().constData()));
    const bool ok = fn ? call(fn) : false;
    lib.unload();
    return ok;
}

// The pointer is into s's own buffer and is valid only while s lives; callers pass parameters or
// named locals that outlast the export call.
const char16_t* u16(const QString& s) {
    return reinterpret_cast<const char16_t*>(s.utf16());
}

} // namespace

bool PrintHeadDetailReport(const QString& headTable, const QString& detailTable,
                           const QString& keyField, const QString& keyValue,
                           const QString& libraryPath, const QString& exportName, Database& db,
                           const QString& printedBy, const QString& programDir, QWidget* owner) {
    // The library is looked for before the database is opened, so a missing file is reported even
    // when the connection cannot open.
    const QString file = findLibrary(programDir, libraryPath, false);
    if (file.isEmpty()) {
        ShowPrompt(owner, QStringLiteral("动态文件不存在!"), QStringLiteral("I"));
        return false;
    }
    if (!db.ensureOpen())
        return false;
    const QString pdf = PromptSeam::current().printTarget(headTable);
    return callExport<HeadDetailRpFn>(file, exportName, [&](HeadDetailRpFn fn) {
        return fn(u16(headTable), u16(detailTable), u16(keyField), u16(keyValue),
                  u16(db.connectionName()), owner, u16(pdf), u16(printedBy));
    });
}

bool PrintGridReport(QTableView* grid, const QString& title, const QString& programDir,
                     QWidget* mainWindow, const QStringList& about, const QStringList& totals) {
    const QString file =
        findLibrary(programDir, QStringLiteral("dll_com\\一般表格打印\\DllDbgridW.dll"), true);
    if (file.isEmpty())
        return false;
    const QString pdf = PromptSeam::current().printTarget(title);
    // Example: totals {"合计","12","3.5"} become "合计\t12\t3.5", and each line of about becomes a
    // line of its own.
    const QString aboutText = about.join(QLatin1Char('\n')),
                  totalsText = totals.join(QLatin1Char('\t'));
    return callExport<DbgridWFn>(file, QStringLiteral("DbgridW"), [&](DbgridWFn fn) {
        return fn(grid, u16(title), u16(aboutText), u16(totalsText), mainWindow, u16(pdf));
    });
}

} // namespace freight
