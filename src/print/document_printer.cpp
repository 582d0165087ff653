#include "print/document_printer.h"

#include <QAbstractItemModel>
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
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c : columns)
            row << m->index(r, c).data(Qt::DisplayRole).toString();
        g.rows << row;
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

QString gridHtml(const PrintedGrid& g) {
    QString h = QStringLiteral("<html><head>%1</head><body>").arg(QLatin1String(kStyle));
    if (!g.before.isEmpty())
        h += QStringLiteral("<h1>%1</h1>").arg(esc(g.before));
    h += tableHtml(g.headers, g.rows, g.widths);
    if (!g.after.isEmpty())
        h += QStringLiteral("<p class='note'>%1</p>").arg(esc(g.after).replace(QLatin1String(" "), QLatin1String("&nbsp;")));
    return h + QStringLiteral("</body></html>");
}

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

bool printHtml(const QString& html, const QString& title, QWidget* parent, const QString& pdfPath, double marginMm,
               bool landscape) {
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    doc.setHtml(html);
    doc.setMetaInformation(QTextDocument::DocumentTitle, title);

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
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
