#include "print/document_printer.h"

#include "print/number_text.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QProgressDialog>
#include <memory>
#include <QFont>
#include <QHeaderView>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>

namespace freight::print {

PrintedGrid gridFromView(QTableView* view) {
    PrintedGrid g;
    QAbstractItemModel* m = view ? view->model() : nullptr;
    if (!m)
        return g;
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    QList<int> columns;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!view->isColumnHidden(c)) {
            columns << c;
            g.headers << m->headerData(c, Qt::Horizontal).toString();
        }
    g.numeric = QList<bool>(columns.size(), false);
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        QVariantList values;
        for (int i = 0; i < columns.size(); ++i) {
            const int c = columns[i];
            const QVariant v = m->index(r, c).data(Qt::EditRole);
            // numbers as the grid shows them: money with two decimals, right-aligned
            const QString number = numberText(v, columnField(m, c), g.headers[i]);
            // a server's date-time as the embedded file stores it, not as ISO with a T
            if (v.typeId() == QMetaType::QDateTime && !v.isNull())
                row << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                row << (number.isEmpty() ? m->index(r, c).data(Qt::DisplayRole).toString() : number);
            values << v;
            if (!number.isEmpty())
                g.numeric[i] = true;
        }
        g.rows << row;
        g.values << values;
    }
    return g;
}

namespace {
QString esc(const QString& s) { return s.toHtmlEscaped(); }

const char* kStyle =
    "<style>"
    "body{font-family:'Noto Sans CJK SC','Noto Sans CJK','WenQuanYi Micro Hei',sans-serif;font-size:9pt}"
    "h1{font-size:16pt;text-align:center;margin:0 0 6px 0}"
    "table.grid{border-collapse:collapse}"
    "table.grid th{background:#e6eef8;border:1px solid #777;padding:2px 4px;font-weight:bold}"
    "table.grid td{border:1px solid #999;padding:2px 4px}"
    "table.head td{padding:2px 10px 2px 0}"
    "td.cap{color:#444}"
    "p.note{margin:6px 0}"
    "</style>";

QString tableHtml(const QStringList& headers, const QList<QStringList>& rows, const QList<int>& widths = {}) {
    int total = 0;
    for (int w : widths)
        total += w;
    QString h = QStringLiteral("<table class='grid' width='100%' cellspacing='0'><thead><tr>");
    for (int i = 0; i < headers.size(); ++i) {
        if (total > 0 && i < widths.size())
            h += QStringLiteral("<th width='%1%'>%2</th>").arg(widths[i] * 100 / total).arg(esc(headers[i]));
        else
            h += QStringLiteral("<th>%1</th>").arg(esc(headers[i]));
    }
    h += QStringLiteral("</tr></thead><tbody>");
    for (const QStringList& r : rows) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < headers.size(); ++c)
            h += QStringLiteral("<td>%1</td>").arg(esc(r.value(c)));
        h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</tbody></table>");
}
} // namespace

QString headDetailHtml(const HeadDetailDocument& d) {
    QString h = QStringLiteral("<html><head>%1</head><body><h1>%2</h1>").arg(QLatin1String(kStyle), esc(d.title));
    if (d.head.isEmpty()) {
        h += QStringLiteral("<p class='note'>没有找到这张单据。</p>");
    } else {
        // three caption/value pairs a line
        h += QStringLiteral("<table class='head' width='100%'>");
        for (int i = 0; i < d.head.size(); i += 3) {
            h += QStringLiteral("<tr>");
            for (int k = i; k < i + 3; ++k) {
                if (k < d.head.size())
                    h += QStringLiteral("<td class='cap'>%1：</td><td><b>%2</b></td>")
                             .arg(esc(d.head[k].first), esc(d.head[k].second));
                else
                    h += QStringLiteral("<td></td><td></td>");
            }
            h += QStringLiteral("</tr>");
        }
        h += QStringLiteral("</table><br/>");
    }
    if (!d.detailHeaders.isEmpty())
        h += tableHtml(d.detailHeaders, d.detailRows);
    if (!d.footer.isEmpty())
        h += QStringLiteral("<p class='note'>%1</p>").arg(esc(d.footer));
    return h + QStringLiteral("</body></html>");
}

namespace {

// Draws the grid onto the printer's pages; false when the progress said stop.
bool paintGrid(QPrinter* printer, const PrintedGrid& g, const Progress& progress) {
    QPainter p;
    if (!p.begin(printer))
        return false;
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
    const qreal pad = fm.height() * 0.25;
    const qreal rowHeight = fm.height() + 2 * pad;
    const int columns = int(g.headers.size());

    // column widths: as given, or as the titles and the first rows need, scaled to the page
    QList<qreal> widths;
    if (g.widths.size() == columns) {
        for (int w : g.widths)
            widths << qMax(1, w);
    } else {
        const QFontMetricsF fb(bold, printer);
        for (int c = 0; c < columns; ++c) {
            qreal w = fb.horizontalAdvance(g.headers[c]);
            for (int r = 0; r < g.rows.size() && r < 500; ++r)
                w = qMax(w, fm.horizontalAdvance(g.rows[r].value(c)));
            widths << w + 2 * pad;
        }
    }
    qreal sum = 0;
    for (qreal w : widths)
        sum += w;
    const qreal scale = sum > 0 ? area.width() / sum : 1;
    for (qreal& w : widths)
        w *= scale;

    int pageNo = 1;
    qreal y = 0;
    auto footer = [&] {
        p.setFont(body);
        p.drawText(QRectF(0, area.height() - rowHeight, area.width(), rowHeight), Qt::AlignCenter,
                   QStringLiteral("第 %1 页").arg(pageNo));
    };
    const qreal bottom = area.height() - rowHeight * 1.5;
    auto drawRow = [&](const QStringList& cells, bool header) {
        qreal x = 0;
        p.setFont(header ? bold : body);
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(x, y, widths[c], rowHeight);
            if (header)
                p.fillRect(cell, QColor(0xe6, 0xee, 0xf8));
            p.setPen(QColor(header ? 0x77 : 0x99, header ? 0x77 : 0x99, header ? 0x77 : 0x99));
            p.drawRect(cell);
            p.setPen(Qt::black);
            const QString text = fm.elidedText(cells.value(c), Qt::ElideRight, widths[c] - 2 * pad);
            const bool right = !header && c < g.numeric.size() && g.numeric[c];
            p.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft), text);
            x += widths[c];
        }
        y += rowHeight;
    };

    if (!g.before.isEmpty()) {
        p.setFont(heading);
        const qreal h = QFontMetricsF(heading, printer).height() * 1.4;
        p.drawText(QRectF(0, 0, area.width(), h), Qt::AlignCenter, g.before);
        y += h;
    }
    if (g.picture) {
        const qreal h = area.height() * g.pictureHeight;
        p.save();
        g.picture(&p, QRectF(0, y, area.width(), h));
        p.restore();
        y += h + rowHeight * 0.5;
    }
    drawRow(g.headers, true);
    const int total = int(g.rows.size());
    for (int r = 0; r < total; ++r) {
        if (y + rowHeight > bottom) {
            footer();
            printer->newPage();
            ++pageNo;
            y = 0;
            drawRow(g.headers, true);
        }
        drawRow(g.rows[r], false);
        if (progress && (r % 200 == 0) && !progress(r, total)) {
            p.end();
            return false;
        }
    }
    if (!g.after.isEmpty()) {
        if (y + rowHeight > bottom) {
            footer();
            printer->newPage();
            ++pageNo;
            y = 0;
        }
        p.setFont(body);
        p.drawText(QRectF(0, y + pad, area.width(), rowHeight), Qt::AlignVCenter | Qt::AlignLeft, g.after);
    }
    footer();
    if (progress)
        progress(total, total);
    return p.end();
}

// A4 in the orientation asked, with the margins, into the PDF file when there is one.
void preparePrinter(QPrinter& printer, const QString& title, double marginMm, bool landscape, const QString& pdfPath) {
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    }
}

} // namespace

bool printGrid(const PrintedGrid& grid, const QString& title, QWidget* parent, const QString& pdfPath, double marginMm,
               const Progress& progress, bool landscape) {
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
    bool completed = true;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* p) { completed = paintGrid(p, grid, progress); });
    preview.exec();
    return completed;
}

Progress progressDialog(QWidget* parent, const QString& title) {
    auto dialog = std::make_shared<QProgressDialog>(QStringLiteral("正在打印……"), QStringLiteral("取消"), 0, 100, parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(400);
    return [dialog](int done, int total) {
        dialog->setMaximum(qMax(1, total));
        dialog->setValue(done);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !dialog->wasCanceled();
    };
}

bool printHtml(const QString& html, const QString& title, QWidget* parent, const QString& pdfPath, double marginMm,
               bool landscape) {
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    doc.setHtml(html);
    doc.setMetaInformation(QTextDocument::DocumentTitle, title);

    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, title, marginMm, landscape, pdfPath);
    if (!pdfPath.isEmpty()) {
        doc.print(&printer); // without a page size of its own the document numbers its pages
        return true;
    }
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter* p) { doc.print(p); });
    preview.exec();
    return true;
}

} // namespace freight::print
