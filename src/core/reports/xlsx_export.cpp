/*
 * Writes a report grid to an .xlsx file through libxlsxwriter: the title in sheet row 1, the
 * headers in row 2, and each grid row from row 3 on. Each data cell is written by its value's
 * type: integers and decimals as numbers, dates and date-times as spreadsheet dates, anything else
 * as text cut to the cell limit. Column widths grow with every text written, and the first error
 * the library returns is kept until the workbook is closed. If any cell failed, the file is
 * deleted and the call returns false with that error's message.
 */
#include "core/reports/xlsx_export.h"

#include <QDateTime>

#include "core/db/dialect.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>

namespace freight {

// Characters a sheet name cannot hold become underscores, then the name is trimmed and cut to 31
// characters. A blank title becomes Sheet1, but a title of only such characters, like "[]", stays
// as "__".
QString sheetName(const QString& title) {
    QString s = title;
    for (QChar bad : QStringLiteral("[]:*?/\\"))
        s.replace(bad, QLatin1Char('_'));
    s = s.trimmed();
    if (s.isEmpty())
        s = QStringLiteral("Sheet1");
    return s.left(31);
}

QString cutMark() {
    return QStringLiteral("……（超过 32767 字，已截断）");
}

namespace {
// A text as a cell can hold it: cut to the spreadsheet's limit with the mark at its end,
// never between the two halves of a character outside the basic plane.
QByteArray cellText(const QString& text, int* cut) {
    if (text.size() <= kXlsxCellChars)
        return text.toUtf8();
    // The kept part plus the mark comes to exactly kXlsxCellChars characters. If the last kept
    // unit is a high surrogate, it is dropped too, so the cut falls before the pair and the result
    // is one shorter.
    qsizetype keep = kXlsxCellChars - cutMark().size();
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    // The counter goes up once for each truncated text, whatever the amount cut.
    if (cut)
        ++*cut;
    return (text.left(keep) + cutMark()).toUtf8();
}

// Width of a text in spreadsheet characters: wide (CJK) characters count twice.
double textWidth(const QString& s) {
    double w = 0;
    // Each UTF-16 unit above 0x2E80 counts as 2, so a character outside the basic plane, stored as
    // two surrogates, counts as 4.
    for (QChar c : s)
        w += c.unicode() > 0x2E80 ? 2.0 : 1.0;
    return w;
}
} // namespace

bool writeGridXlsx(const GridExport& g, const QString& path, QString* error, int* cutCells) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (cutCells)
        *cutCells = 0;
    // The row limit is checked before the workbook is created, so an oversized grid leaves no file
    // behind.
    if (g.rows.size() > kXlsxRows)
        return fail(
            QStringLiteral("共 %1 行，超过一张工作表能放的 %2 行，没有输出。请缩小查询范围。")
                .arg(g.rows.size())
                .arg(kXlsxRows));
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb)
        return fail(QStringLiteral("不能建立文件 %1").arg(QDir::toNativeSeparators(path)));

    const QByteArray appTitle = g.applicationTitle.toUtf8();
    lxw_doc_properties props{};
    props.title = const_cast<char*>(appTitle.constData());
    workbook_set_properties(wb, &props);

    const QByteArray sheet = sheetName(g.title).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.constData());

    lxw_format* titleFormat = workbook_add_format(wb);
    format_set_font_size(titleFormat, 28);
    format_set_font_color(titleFormat, 0x0000FF); // the value 0xFF0000 read as blue-green-red

    lxw_format* headerFormat = workbook_add_format(wb);
    format_set_font_size(headerFormat, 12);
    format_set_font_color(headerFormat, LXW_COLOR_BLACK);
    format_set_border(headerFormat, LXW_BORDER_THICK);

    lxw_format* cellFormat = workbook_add_format(wb);
    format_set_font_size(cellFormat, 12);
    format_set_font_color(cellFormat, LXW_COLOR_BLACK);
    format_set_border(cellFormat, LXW_BORDER_MEDIUM);

    // Rows and columns count from 0 here: sheet row 1 is row 0, column 1 is column 0.
    const int fields = int(g.headers.size());
    // The title goes in the middle column: with 5 fields this is 2, written at index 1. With 0 or
    // 1 field it is 1, written at index 0.
    const int titleColumn = qMax(1, fields / 2); // a one-column grid still gets a real column
    // the first cell the library refuses stops the file, with its reason
    lxw_error refused = LXW_NO_ERROR;
    auto check = [&refused](lxw_error e) {
        if (e != LXW_NO_ERROR && refused == LXW_NO_ERROR)
            refused = e;
    };
    check(worksheet_write_string(ws, 0, lxw_col_t(titleColumn - 1),
                                 cellText(g.title, cutCells).constData(), titleFormat));

    // Every width starts at 4 and only grows: first with the headers, then with each cell's text,
    // and to 11 for a day or 19 for a date-time.
    QList<double> widths(fields, 4.0);
    for (int c = 0; c < fields; ++c) {
        check(worksheet_write_string(ws, 1, lxw_col_t(c),
                                     cellText(g.headers[c], cutCells).constData(), headerFormat));
        widths[c] = qMax(widths[c], textWidth(g.headers[c]));
    }
    lxw_format* integerFormat = workbook_add_format(wb);
    format_set_font_size(integerFormat, 12);
    format_set_border(integerFormat, LXW_BORDER_MEDIUM);
    format_set_num_format(integerFormat, "0");
    lxw_format* decimalFormat = workbook_add_format(wb);
    format_set_font_size(decimalFormat, 12);
    format_set_border(decimalFormat, LXW_BORDER_MEDIUM);
    format_set_num_format(decimalFormat,
                          "#,##0.00##"); // two decimals shown, up to four kept in view
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_font_size(dateFormat, 12);
    format_set_border(dateFormat, LXW_BORDER_MEDIUM);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");
    lxw_format* dayFormat = workbook_add_format(wb);
    format_set_font_size(dayFormat, 12);
    format_set_border(dayFormat, LXW_BORDER_MEDIUM);
    format_set_num_format(dayFormat, "yyyy-mm-dd");
    for (int r = 0; r < g.rows.size(); ++r) {
        const QStringList& row = g.rows[r];
        for (int c = 0; c < fields; ++c) {
            const QString text = row.value(c);
            const lxw_row_t at = lxw_row_t(r + 2);
            // The values list may be shorter than the rows. A missing value is a null variant, so
            // that cell falls through to plain text.
            const QVariant v = r < g.values.size() ? g.values[r].value(c) : QVariant();
            widths[c] = qMax(widths[c], textWidth(text));
            if (!v.isNull() &&
                (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                 v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong)) {
                check(worksheet_write_number(ws, at, lxw_col_t(c), v.toDouble(), integerFormat));
                continue;
            }
            if (!v.isNull() && v.typeId() == QMetaType::Double) {
                check(worksheet_write_number(ws, at, lxw_col_t(c), v.toDouble(), decimalFormat));
                continue;
            }
            if (v.typeId() == QMetaType::QDate && v.toDate().isValid()) {
                // a day without a time of day reads as one
                const QDate d = v.toDate();
                lxw_datetime day{d.year(), d.month(), d.day(), 0, 0, 0.0};
                check(worksheet_write_datetime(ws, at, lxw_col_t(c), &day, dayFormat));
                widths[c] = qMax(widths[c], 11.0);
                continue;
            }
            // A string value is parsed as a date only when its displayed text is at least 10
            // characters long with '-' at index 4, as in 2024-01-31. It is written as a date only
            // if Dialect::dateFrom returns a valid date-time; otherwise it stays text.
            const QDateTime dt = v.typeId() == QMetaType::QDateTime ? v.toDateTime()
                                 : v.typeId() == QMetaType::QString && text.size() >= 10 &&
                                         text.at(4) == QLatin1Char('-')
                                     ? Dialect::dateFrom(v)
                                     : QDateTime();
            if (dt.isValid()) {
                lxw_datetime d{dt.date().year(), dt.date().month(),  dt.date().day(),
                               dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                check(worksheet_write_datetime(ws, at, lxw_col_t(c), &d, dateFormat));
                widths[c] = qMax(widths[c], 19.0);
                continue;
            }
            check(worksheet_write_string(ws, at, lxw_col_t(c), cellText(text, cutCells).constData(),
                                         cellFormat));
        }
    }
    // Each column is its widest text plus 2, capped at 60.
    for (int c = 0; c < fields; ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMin(widths[c] + 2, 60.0), nullptr);

    // The workbook is closed even after a refused cell, so the library finishes with the file
    // before it is removed.
    const lxw_error err = workbook_close(wb);
    // A refused cell's error is reported in place of any error from closing.
    if (refused != LXW_NO_ERROR) {
        QFile::remove(path); // a file missing some cells is no export
        return fail(
            QStringLiteral("写入 %1 失败：%2")
                .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(refused))));
    }
    if (err != LXW_NO_ERROR)
        return fail(QStringLiteral("写入 %1 失败：%2")
                        .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(err))));
    return true;
}

} // namespace freight
