/*
 * Turns a table view into a printable grid and prints it, or prints a one-record document as HTML.
 * gridFromView copies the visible columns and every row as text, keeping the raw values and
 * marking which columns hold numbers. A caller can add totals (totalsRow), a stamp (printedStamp)
 * and a title before passing the PrintedGrid to printGrid. printGrid sets up an A4 QPrinter and
 * either paints straight into a PDF file or lets a preview dialog repaint through paintGrid.
 * paintGrid sizes the columns once, then lays out the rows page by page and repeats the column
 * titles on each page. headDetailHtml builds HTML for printHtml, which leaves layout and paging to
 * QTextDocument.
 */
#include "print/document_printer.h"

#include "print/number_text.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTableView>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

namespace freight::print {

PrintedGrid gridFromView(QTableView* view) {
    PrintedGrid g;
    // A null view, or a view without a model, gives an empty grid.
    QAbstractItemModel* m = view ? view->model() : nullptr;
    if (!m)
        return g;
    // A model that loads lazily counts only the rows it has fetched. Fetching until nothing is
    // left makes the print hold every row, not just those already loaded.
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    // columns maps each printed column i to its model column, so headers, rows, values and numeric
    // all share one order.
    QList<int> columns;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!view->isColumnHidden(c)) {
            columns << c;
            g.headers << m->headerData(c, Qt::Horizontal).toString();
        }
    // A column becomes numeric as soon as any one of its cells yields number text, so a column of
    // numbers and blanks still prints right-aligned.
    g.numeric = QList<bool>(columns.size(), false);
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        QVariantList values;
        for (int i = 0; i < columns.size(); ++i) {
            const int c = columns[i];
            // EditRole gives the raw value that numberText and the date format need; DisplayRole
            // is read only for cells that are neither a number nor a date-time.
            const QVariant v = m->index(r, c).data(Qt::EditRole);
            // numbers as the grid shows them: money with two decimals, right-aligned
            const QString number = numberText(v, columnField(m, c), g.headers[i]);
            // a server's date-time as the embedded file stores it, not as ISO with a T
            if (v.typeId() == QMetaType::QDateTime && !v.isNull())
                row << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                row << (number.isEmpty() ? m->index(r, c).data(Qt::DisplayRole).toString()
                                         : number);
            // values keeps the raw value of every printed cell, so values[r][i] lines up with
            // rows[r][i].
            values << v;
            if (!number.isEmpty())
                g.numeric[i] = true;
        }
        g.rows << row;
        g.values << values;
    }
    return g;
}

QStringList visibleFields(QTableView* view) {
    QStringList fields;
    const QAbstractItemModel* m = view ? view->model() : nullptr;
    // Uses the same hidden-column test as gridFromView, so the fields come in the same order as
    // its headers. With no model the list is empty.
    for (int c = 0; m && c < m->columnCount(); ++c)
        if (!view->isColumnHidden(c))
            fields << columnField(m, c);
    return fields;
}

QStringList totalsRow(QTableView* view, const QHash<QString, QString>& byField) {
    QStringList row;
    for (const QString& field : visibleFields(view)) {
        QString text;
        // Keys are matched ignoring case. A field with no entry gets an empty cell, so the row
        // always has one cell per visible column.
        for (auto i = byField.cbegin(); i != byField.cend(); ++i)
            if (i.key().compare(field, Qt::CaseInsensitive) == 0)
                text = i.value();
        row << text;
    }
    return row;
}

QString printedStamp(const QString& operatorName) {
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Without an operator name, only the time is stamped.
    return operatorName.isEmpty() ? QStringLiteral("打印 %1").arg(when)
                                  : QStringLiteral("打印 %1　操作员 %2").arg(when, operatorName);
}

namespace {
QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

// A value that must not break across lines: a phone or fax number, a code of digits, a
// plate, a short name.
bool keepWhole(const QString& s) {
    // The first pattern takes 5 to 40 ASCII or full-width digits and number marks, such as
    // "010-64881234". The second test keeps any text of at most 8 characters without a space
    // whole, a plate for example. An empty cell passes the second test.
    static const QRegularExpression number(QStringLiteral("^[0-9０-９+()（）\\- ,，/、]{5,40}$"));
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const QString t = s.trimmed();
    return number.match(t).hasMatch() || (t.size() <= 8 && !t.contains(blank));
}

// A cell kept on one line; its borders and padding spelled out, as a style of its own
// replaces the table's.
const char* kWholeCell = " style='border:1px solid #999;padding:2px 4px;white-space:nowrap'";

// Styles used by every HTML document headDetailHtml builds: the grid and head tables, captions and
// notes.
const char* kStyle =
    "<style>"
    "body{font-family:'Noto Sans CJK SC','Noto Sans CJK','WenQuanYi Micro "
    "Hei',sans-serif;font-size:9pt}"
    "h1{font-size:16pt;text-align:center;margin:0 0 6px 0}"
    "table.grid{border-collapse:collapse}"
    "table.grid th{background:#e6eef8;border:1px solid #777;padding:2px 4px;font-weight:bold}"
    "table.grid td{border:1px solid #999;padding:2px 4px}"
    "table.head td{padding:2px 10px 2px 0}"
    "td.cap{color:#444}"
    "p.note{margin:6px 0}"
    "</style>";

QString tableHtml(const QStringList& headers, const QList<QStringList>& rows,
                  const QList<int>& widths = {}, const QStringList& totals = {}) {
    // Widths become whole percentages of their sum, by integer division: widths {1,2,1} give 25%,
    // 50% and 25%. With no widths, or for headers past the end of widths, the th carries no width
    // and the layout decides.
    int total = 0;
    for (int w : widths)
        total += w;
    QString h = QStringLiteral("<table class='grid' width='100%' cellspacing='0'><thead><tr>");
    for (int i = 0; i < headers.size(); ++i) {
        if (total > 0 && i < widths.size())
            h += QStringLiteral("<th width='%1%'>%2</th>")
                     .arg(widths[i] * 100 / total)
                     .arg(esc(headers[i]));
        else
            h += QStringLiteral("<th>%1</th>").arg(esc(headers[i]));
    }
    h += QStringLiteral("</tr></thead><tbody>");
    for (const QStringList& r : rows) {
        h += QStringLiteral("<tr>");
        // Cells are read with value(c) up to the header count. A short row gets empty cells
        // instead of failing, and extra cells in a long row are dropped.
        for (int c = 0; c < headers.size(); ++c)
            h += QStringLiteral("<td%1>%2</td>")
                     .arg(keepWhole(r.value(c)) ? QLatin1String(kWholeCell) : QLatin1String(""),
                          esc(r.value(c)));
        h += QStringLiteral("</tr>");
    }
    // Totals cells always take the no-wrap style, in bold.
    if (!totals.isEmpty()) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < headers.size(); ++c)
            h += QStringLiteral("<td%1><b>%2</b></td>")
                     .arg(QLatin1String(kWholeCell), esc(totals.value(c)));
        h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</tbody></table>");
}
} // namespace

QString headDetailHtml(const HeadDetailDocument& d) {
    QString h = QStringLiteral("<html><head>%1</head><body><h1>%2</h1>")
                    .arg(QLatin1String(kStyle), esc(d.title));
    // An empty head means the record was not found, and a note replaces the fields. The detail
    // table and footer still follow when they are given.
    if (d.head.isEmpty()) {
        h += QStringLiteral("<p class='note'>没有找到这张单据。</p>");
    } else {
        // three caption/value pairs a line
        h += QStringLiteral("<table class='head' width='100%'>");
        // For example, 7 pairs give 3 lines; the last line holds one pair and two empty pairs of
        // cells, so every line has six cells.
        for (int i = 0; i < d.head.size(); i += 3) {
            h += QStringLiteral("<tr>");
            for (int k = i; k < i + 3; ++k) {
                if (k < d.head.size())
                    // a phone number on one line: broken, its digits read as two numbers
                    h += QStringLiteral("<td class='cap' "
                                        "style='white-space:nowrap'>%1：</td><td%3><b>%2</b></td>")
                             .arg(esc(d.head[k].first), esc(d.head[k].second),
                                  keepWhole(d.head[k].second)
                                      ? QStringLiteral(" style='white-space:nowrap'")
                                      : QString());
                else
                    h += QStringLiteral("<td></td><td></td>");
            }
            h += QStringLiteral("</tr>");
        }
        h += QStringLiteral("</table><br/>");
    }
    if (!d.detailHeaders.isEmpty())
        h += tableHtml(d.detailHeaders, d.detailRows, {}, d.detailTotals);
    if (!d.footer.isEmpty())
        h += QStringLiteral("<p class='note'>%1</p>").arg(esc(d.footer));
    return h + QStringLiteral("</body></html>");
}

namespace {

// The longest piece of a text that must stay on one line: a run of Latin letters, digits and
// the marks inside numbers (a phone "010-64881234", an amount "1,200.00"); Chinese text may
// break between any two characters.
QString longestWhole(const QString& text) {
    // Only ASCII non-space characters extend a run; a space or any non-ASCII character ends it.
    // For example, "电话 010-64881234" gives "010-64881234".
    QString best, run;
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80 && !ch.isSpace()) {
            run += ch;
        } else {
            if (run.size() > best.size())
                best = run;
            run.clear();
        }
    }
    // The last run has no character after it to close it, so it is compared here.
    return run.size() > best.size() ? run : best;
}

// A cell's text laid out in its width: at word boundaries, anywhere only where one word is
// wider than the column.
QTextOption wrapping(Qt::Alignment align) {
    QTextOption o(align);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

// How many lines the text takes in that width.
int lineCount(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
              const QFontMetricsF& fm) {
    if (text.isEmpty())
        return 1;
    if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
        return 1; // most cells: no layout needed
    int lines = 0;
    // Each paragraph is laid out on its own, so an explicit line break always starts a new line.
    // qMax(1, n) counts an empty paragraph as one line, so "a\n\nb" counts at least 3 lines.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, device);
        layout.setTextOption(wrapping(Qt::AlignLeft));
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++n;
        }
        layout.endLayout();
        lines += qMax(1, n);
    }
    return lines;
}

// Draws the grid onto the printer's pages; false when the progress said stop.
bool paintGrid(QPrinter* printer, const PrintedGrid& g, const Progress& progress) {
    QPainter p;
    if (!p.begin(printer))
        return false;
    // The painter's origin is the top-left of the printable area, so area is the page's paint
    // rectangle moved to (0, 0).
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRectF area(0, 0, page.width(), page.height());
    QFont body(QStringLiteral("Noto Sans CJK SC"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont heading = body;
    heading.setPointSizeF(16);
    p.setFont(body);
    const QFontMetricsF fm(body, printer);
    const QFontMetricsF fb(bold, printer);
    // pad is a quarter of a text line and goes inside each cell edge. rowHeight is a one-line row;
    // it also sizes the page-number band.
    const qreal pad = fm.height() * 0.25;
    const qreal lineHeight = fm.lineSpacing();
    const qreal rowHeight = fm.height() + 2 * pad;
    const int columns = int(g.headers.size());

    // column widths: as given, or as the titles and the first rows need; a column is never
    // narrower than its longest number or code (a phone broken in two reads as two numbers),
    // and the room left is shared by what the columns would take on one line
    QList<qreal> widths;
    // Given widths are shares of the page, each counting at least 1. For example, {2, 0, 1} on 800
    // pixels give 400, 200 and 200.
    if (g.widths.size() == columns) {
        qreal given = 0;
        for (int w : g.widths)
            given += qMax(1, w);
        for (int w : g.widths)
            widths << area.width() * qMax(1, w) / given;
    } else {
        QList<qreal> natural, least;
        // Only the first 500 rows are measured, which bounds the cost on long lists. A later,
        // wider cell wraps rather than widening its column.
        const int sample = int(qMin<qsizetype>(g.rows.size(), 500));
        for (int c = 0; c < columns; ++c) {
            qreal full = fb.horizontalAdvance(g.headers[c]);
            qreal whole = fb.horizontalAdvance(longestWhole(g.headers[c]));
            const auto measure = [&](const QString& text, const QFontMetricsF& m) {
                for (const QString& line : text.split(QLatin1Char('\n')))
                    full = qMax(full, m.horizontalAdvance(line));
                whole = qMax(whole, m.horizontalAdvance(longestWhole(text)));
            };
            for (int r = 0; r < sample; ++r)
                measure(g.rows[r].value(c), fm);
            measure(g.totals.value(c), fb);
            // no column takes more than half the page for itself
            natural << qMin(full, area.width() / 2) + 2 * pad;
            // The least width is the longest unbreakable piece of text. It is never narrower than
            // two CJK characters and never wider than a third of the page.
            least << qMin(qMax(whole, fm.horizontalAdvance(QStringLiteral("字字"))),
                          area.width() / 3) +
                         2 * pad;
        }
        qreal sumNatural = 0, sumLeast = 0;
        for (int c = 0; c < columns; ++c) {
            sumNatural += natural[c];
            sumLeast += least[c];
        }
        for (int c = 0; c < columns; ++c) {
            // If everything fits on one line, or the caps leave natural at or below least, the
            // natural widths are scaled to fill the page. If even the least widths overflow, they
            // are scaled down. Otherwise each column gets its least plus the same share of its
            // remaining need: on a 1000-pixel page with least {100, 200} and natural {400, 900},
            // the 700 pixels to spare over a need of 1000 give 0.7, so the columns get 310 and
            // 690.
            if (sumNatural <= area.width() || sumNatural <= sumLeast)
                widths << natural[c] * area.width() / qMax<qreal>(1, sumNatural);
            else if (sumLeast >= area.width())
                widths << least[c] * area.width() / sumLeast;
            else
                widths << least[c] + (natural[c] - least[c]) * (area.width() - sumLeast) /
                                         (sumNatural - sumLeast);
        }
    }

    int pageNo = 1;
    qreal y = 0;
    // Draws the page number centred in the last rowHeight of the page, in the body font.
    auto footer = [&] {
        p.setFont(body);
        p.drawText(QRectF(0, area.height() - rowHeight, area.width(), rowHeight), Qt::AlignCenter,
                   QStringLiteral("第 %1 页").arg(pageNo));
    };
    // Rows stop 1.5 row heights above the page bottom, which leaves room for the page number.
    const qreal bottom = area.height() - rowHeight * 1.5;
    enum class RowKind { Header, Body, Totals };
    auto heightOf = [&](const QStringList& cells, RowKind kind) {
        const QFont& f = kind == RowKind::Body ? body : bold;
        const QFontMetricsF& m = kind == RowKind::Body ? fm : fb;
        int lines = 1;
        for (int c = 0; c < columns; ++c)
            lines = qMax(lines, lineCount(cells.value(c), f, printer, widths[c] - 2 * pad, m));
        // A row's height is one font height for the first line, one line spacing for each further
        // line, plus padding top and bottom. Three lines give fm.height + 2 × lineSpacing + 2 ×
        // pad. The body metrics are used even for bold rows.
        return fm.height() + (lines - 1) * lineHeight + 2 * pad;
    };
    auto drawRow = [&](const QStringList& cells, RowKind kind, qreal height) {
        qreal x = 0;
        const bool header = kind == RowKind::Header;
        p.setFont(kind == RowKind::Body ? body : bold);
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(x, y, widths[c], height);
            if (header)
                p.fillRect(cell, QColor(0xe6, 0xee, 0xf8));
            else if (kind == RowKind::Totals)
                p.fillRect(cell, QColor(0xf2, 0xf2, 0xf2));
            p.setPen(QColor(header ? 0x77 : 0x99, header ? 0x77 : 0x99, header ? 0x77 : 0x99));
            p.drawRect(cell);
            p.setPen(Qt::black);
            // Only body and totals cells in numeric columns are right-aligned; column titles stay
            // left.
            const bool right = !header && c < g.numeric.size() && g.numeric[c];
            const Qt::Alignment align = Qt::AlignTop | (right ? Qt::AlignRight : Qt::AlignLeft);
            p.drawText(cell.adjusted(pad, pad, -pad, -pad), cells.value(c), wrapping(align));
            x += widths[c];
        }
        // drawRow moves y down past the row, so rows stack in the order they are drawn.
        y += height;
    };
    const qreal headerHeight = heightOf(g.headers, RowKind::Header);
    auto newPage = [&] {
        // Draws the number of the page being left, then starts the next page at its top.
        footer();
        printer->newPage();
        ++pageNo;
        y = 0;
    };
    // a row that does not fit under what is on the page goes to the next, under the titles
    auto place = [&](const QStringList& cells, RowKind kind) {
        const qreal h = heightOf(cells, kind);
        // The second test stops a page that holds only the column titles from being left. A row
        // taller than a page is drawn there and overflows, instead of opening blank pages without
        // end.
        if (y + h > bottom && y > headerHeight + 0.5) {
            newPage();
            drawRow(g.headers, RowKind::Header, headerHeight);
        }
        drawRow(cells, kind, h);
    };

    if (!g.before.isEmpty()) {
        p.setFont(heading);
        const qreal h = QFontMetricsF(heading, printer).height() * 1.4;
        p.drawText(QRectF(0, 0, area.width(), h), Qt::AlignCenter, g.before);
        y += h;
    }
    if (!g.about.isEmpty()) {
        p.setFont(body);
        for (const QString& line : g.about) {
            const int lines = lineCount(line, body, printer, area.width(), fm);
            const qreal h = fm.height() + (lines - 1) * lineHeight;
            p.drawText(QRectF(0, y, area.width(), h), line, wrapping(Qt::AlignLeft | Qt::AlignTop));
            y += h;
        }
        y += pad * 2;
    }
    if (g.picture) {
        const qreal h = area.height() * g.pictureHeight;
        // save and restore keep whatever the picture callback changes in the painter (pen, font,
        // transform) from reaching the grid.
        p.save();
        g.picture(&p, QRectF(0, y, area.width(), h));
        p.restore();
        y += h + rowHeight * 0.5;
    }
    // The first page's titles are drawn here; later pages get them from place.
    if (columns > 0)
        drawRow(g.headers, RowKind::Header, headerHeight);
    const int total = int(g.rows.size());
    for (int r = 0; r < total; ++r) {
        place(g.rows[r], RowKind::Body);
        // progress is asked at row 0 and then every 200 rows. When it returns false, the painter
        // is ended at once and the last page gets no number.
        if (progress && (r % 200 == 0) && !progress(r, total)) {
            p.end();
            return false;
        }
    }
    if (!g.totals.isEmpty() && columns > 0)
        place(g.totals, RowKind::Totals);
    if (!g.after.isEmpty()) {
        const int lines = lineCount(g.after, body, printer, area.width(), fm);
        const qreal h = fm.height() + (lines - 1) * lineHeight + 2 * pad;
        // The note after the rows is never split. If it does not fit, it moves whole to a new
        // page.
        if (y + h > bottom)
            newPage();
        p.setFont(body);
        p.drawText(QRectF(0, y + pad, area.width(), h), g.after,
                   wrapping(Qt::AlignLeft | Qt::AlignTop));
    }
    // newPage draws the number only for the pages it leaves, so the last page is numbered here.
    footer();
    if (progress)
        progress(total, total);
    // The result of p.end() is returned, so a failure to finish the output also reports false.
    return p.end();
}

// A4 in the orientation asked, with the margins, into the PDF file when there is one.
void preparePrinter(QPrinter& printer, const QString& title, double marginMm, bool landscape,
                    const QString& pdfPath) {
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm),
                           QPageLayout::Millimeter);
    // Without a path the printer keeps its default output, which is what the preview uses.
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    }
}

} // namespace

bool printGrid(const PrintedGrid& grid, const QString& title, QWidget* parent,
               const QString& pdfPath, double marginMm, const Progress& progress, bool landscape) {
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, title, marginMm, landscape, pdfPath);
    if (!pdfPath.isEmpty()) {
        if (paintGrid(&printer, grid, progress))
            return true;
        QFile::remove(pdfPath); // stopped: no half a document left behind
        return false;
    }
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    // completed stays true if the preview never paints. Each repaint of the preview overwrites it,
    // so the last paint's outcome is returned.
    bool completed = true;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* p) { completed = paintGrid(p, grid, progress); });
    preview.exec();
    return completed;
}

Progress progressDialog(QWidget* parent, const QString& title) {
    // The returned function holds the shared pointer, so the dialog lives as long as any copy of
    // this Progress and is deleted with the last copy.
    auto dialog = std::make_shared<QProgressDialog>(QStringLiteral("正在打印……"),
                                                    QStringLiteral("取消"), 0, 100, parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog appears only after the operation has run 400 ms, so short prints never show it.
    dialog->setMinimumDuration(400);
    return [dialog](int done, int total) {
        // A total of 0 becomes a maximum of 1, so the range is never empty.
        dialog->setMaximum(qMax(1, total));
        dialog->setValue(done);
        // Painting runs on the calling thread. Handling the pending events here lets the dialog
        // show and repaint between rows, while user input stays queued.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !dialog->wasCanceled();
    };
}

bool printHtml(const QString& html, const QString& title, QWidget* parent, const QString& pdfPath,
               double marginMm, bool landscape) {
    QTextDocument doc;
    // The default font is set before setHtml, so text without a font of its own uses it.
    doc.setDefaultFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    doc.setHtml(html);
    doc.setMetaInformation(QTextDocument::DocumentTitle, title);

    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, title, marginMm, landscape, pdfPath);
    if (!pdfPath.isEmpty()) {
        doc.print(&printer); // without a page size of its own the document numbers its pages
        // QTextDocument::print returns nothing, so the PDF path always reports true.
        return true;
    }
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter* p) { doc.print(p); });
    preview.exec();
    // The preview path returns true whether the user printed or closed the dialog.
    return true;
}

} // namespace freight::print
