/*
 * Saves what a table view shows as an .xlsx workbook. The user picks a path, the view's contents
 * are read through gridFromView, cut to maxRows when one is given, and written by writeGridXlsx.
 * The file is then opened, or its location is reported. cutNotice words the message about cells
 * cut to the spreadsheet's length limit.
 */
#include "ui/common/grid_export.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include "core/reports/xlsx_export.h"
#include "print/document_printer.h"
#include "ui/common/file_folders.h"
#include "ui/common/prompts.h"

namespace freight {

QString cutNotice(int cutCells) {
    return QStringLiteral("有 %1 个单元格超过 %2 个字（表格一格的上限），已截断，以“%3”结尾。")
        .arg(cutCells)
        .arg(kXlsxCellChars)
        .arg(cutMark());
}

ExportOutcome exportGridToXlsx(QTableView* grid, const QString& title, const QString& stem,
                               QWidget* owner, QString* error, int maxRows) {
    // The offered name is the stem plus the current date and time, so repeated exports do not
    // offer the same name.
    const QString path = chooseSaveFile(
        owner, QStringLiteral("输出报表"),
        QStringLiteral("%1-%2.xlsx")
            .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (path.isEmpty())
        return ExportOutcome::Cancelled;
    const print::PrintedGrid shown = print::gridFromView(grid);
    GridExport ex;
    ex.title = title;
    ex.headers = shown.headers;
    ex.rows = shown.rows;
    ex.values = shown.values;
    // Rows and values are trimmed separately, each only when longer: maxRows 0 writes no rows, and
    // the default -1 keeps them all.
    if (maxRows >= 0 && ex.rows.size() > maxRows)
        ex.rows.resize(maxRows);
    if (maxRows >= 0 && ex.values.size() > maxRows)
        ex.values.resize(maxRows);
    int cut = 0;
    // cut receives how many cells were shortened; on failure *error is left as writeGridXlsx set
    // it, and no prompt is shown here.
    if (!writeGridXlsx(ex, path, error, &cut))
        return ExportOutcome::Failed;
    if (cut > 0)
        PromptSeam::current().show(
            Prompt{PromptKind::Information, QStringLiteral("输出报表"), cutNotice(cut), owner});
    // written: open it where the desktop can, otherwise say where it is, never a failure
    if (!PromptSeam::current().openFile(path))
        PromptSeam::current().show(
            Prompt{PromptKind::Information, QStringLiteral("输出报表"),
                   QStringLiteral("报表已保存到 %1").arg(QDir::toNativeSeparators(path)), owner});
    return ExportOutcome::Written;
}

} // namespace freight
