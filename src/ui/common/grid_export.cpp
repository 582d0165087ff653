#include "ui/common/grid_export.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include "core/reports/xlsx_export.h"
#include "print/document_printer.h"
#include "ui/common/prompts.h"

namespace freight {

ExportOutcome exportGridToXlsx(QTableView* grid, const QString& title, const QString& stem, QWidget* owner,
                               QString* error) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        QDir(folder.isEmpty() ? QDir::homePath() : folder)
            .filePath(QStringLiteral("%1-%2.xlsx")
                          .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = PromptSeam::current().saveFileName(owner, QStringLiteral("输出报表"), suggested,
                                                            QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (path.isEmpty())
        return ExportOutcome::Cancelled;
    const print::PrintedGrid shown = print::gridFromView(grid);
    GridExport ex;
    ex.title = title;
    ex.headers = shown.headers;
    ex.rows = shown.rows;
    ex.values = shown.values;
    if (!writeGridXlsx(ex, path, error))
        return ExportOutcome::Failed;
    // written: open it where the desktop can, otherwise say where it is, never a failure
    if (!PromptSeam::current().openFile(path))
        PromptSeam::current().show(Prompt{PromptKind::Information, QStringLiteral("输出报表"),
                                          QStringLiteral("报表已保存到 %1").arg(QDir::toNativeSeparators(path)), owner});
    return ExportOutcome::Written;
}

} // namespace freight
