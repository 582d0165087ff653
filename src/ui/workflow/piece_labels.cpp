#include "ui/workflow/piece_labels.h"

#include <QDialog>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <memory>
#include <zint.h>

#include "core/db/app_settings.h"
#include "ui/common/file_folders.h"
#include "ui/common/prompts.h"

namespace freight {

namespace {

// A symbol drawn from zint's vector output, stretched over the target rectangle (a QR code
// keeps its square). False when zint refused the data.
bool drawSymbol(QPainter& p, int symbology, const QString& data, QRectF target, QString* error) {
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s)
        return false;
    s->symbology = symbology;
    s->show_hrt = 0; // the code is written beside, in the label's own font
    s->input_mode = UNICODE_MODE;
    if (symbology == BARCODE_QRCODE)
        s->option_1 = 2; // error correction M
    const QByteArray bytes = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        s.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), 0);
    if (rc >= ZINT_ERROR || !s->vector || s->vector->width <= 0 || s->vector->height <= 0) {
        if (error)
            *error = QStringLiteral("条码生成失败：%1").arg(QString::fromLatin1(s->errtxt));
        return false;
    }
    if (symbology == BARCODE_QRCODE) {
        const double side = qMin(target.width(), target.height());
        target = QRectF(target.center().x() - side / 2, target.center().y() - side / 2, side, side);
    }
    const double sx = target.width() / s->vector->width;
    const double sy = target.height() / s->vector->height;
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
        p.fillRect(
            QRectF(target.x() + r->x * sx, target.y() + r->y * sy, r->width * sx, r->height * sy),
            Qt::black);
    return true;
}

QFont sized(double mm, double dpmm, bool bold = false) {
    QFont f;
    f.setPixelSize(qMax(1, qRound(mm * dpmm)));
    f.setBold(bold);
    return f;
}

// One line of a label drawn whole in its box: at the largest size up to maxMm whose text fits
// the box's width. Text that is still too wide at minMm loses its end ("…"), which a name
// or the goods may, never a number someone has to dial: with minMm 0 a line only shrinks.
void fitLine(QPainter& p, const QRectF& box, const QString& text, double maxMm, double minMm,
             double dpmm, bool bold, Qt::Alignment align = Qt::AlignLeft) {
    const auto width = [&p](const QFont& f, const QString& t) {
        return QFontMetricsF(f, p.device()).horizontalAdvance(t);
    };
    double mm = maxMm;
    QFont f = sized(mm, dpmm, bold);
    while (width(f, text) > box.width() && f.pixelSize() > 1 && (minMm <= 0 || mm - 0.1 >= minMm)) {
        mm -= 0.1;
        f = sized(mm, dpmm, bold);
    }
    QString shown = text;
    if (width(f, text) > box.width())
        shown = QFontMetricsF(f, p.device()).elidedText(text, Qt::ElideRight, box.width());
    p.setFont(f);
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

LabelSize labelSize(const AppSettings& settings) {
    LabelSize s;
    bool ok = false;
    const double w =
        settings.value(QStringLiteral("Label/WidthMm"), QStringLiteral("100")).toDouble(&ok);
    if (ok && w >= 30 && w <= 300)
        s.widthMm = w;
    const double h =
        settings.value(QStringLiteral("Label/HeightMm"), QStringLiteral("60")).toDouble(&ok);
    if (ok && h >= 20 && h <= 300)
        s.heightMm = h;
    return s;
}

void paintLabel(QPainter& p, const QRectF& page, const pieces::Label& l) {
    // everything in millimetres of the label, so that any size lays out alike
    const double wmm = 100, hmm = 60;
    const double dpmm = qMin(page.width() / wmm, page.height() / hmm);
    auto at = [&](double x, double y, double w, double h) {
        return QRectF(page.x() + x * dpmm, page.y() + y * dpmm, w * dpmm, h * dpmm);
    };
    p.save();
    p.setPen(QPen(Qt::black, 0.3 * dpmm));
    p.drawRect(at(1, 1, wmm - 2, hmm - 2));
    // every field has a line of its own, left of the QR code; a long one is drawn smaller
    // rather than cut, and the numbers (note, piece, phone, date, code) never lose a digit
    const QString pieceText = QStringLiteral("%1/%2").arg(l.piece).arg(l.pieces);
    fitLine(p, at(70, 2, 27, 8), pieceText, 6, 0, dpmm, true, Qt::AlignRight);
    fitLine(p, at(3, 2, 66, 8), l.noteNo, 6, 0, dpmm, true);
    fitLine(p, at(3, 10, 94, 7), QStringLiteral("%1 → %2").arg(l.from, l.to), 5, 2.2, dpmm, true);
    const double line = 4.1, text = 3.4, smallest = 1.8;
    fitLine(p, at(3, 17.4, 70, line), QStringLiteral("收货人：") + l.consignee, text, smallest,
            dpmm, false);
    fitLine(p, at(3, 17.4 + line, 70, line), QStringLiteral("电话：") + l.phone, text, 0, dpmm,
            false);
    fitLine(p, at(3, 17.4 + 2 * line, 70, line), QStringLiteral("货物：") + l.goods, text, smallest,
            dpmm, false);
    fitLine(p, at(3, 17.4 + 3 * line, 70, line),
            QStringLiteral("日期：") + l.date.toString(QStringLiteral("yyyy-MM-dd")), text, 0, dpmm,
            false);
    // the symbols keep their blank margins (ten bars' width beside a barcode, four modules
    // round a QR code) clear of the frame and the text
    drawSymbol(p, BARCODE_CODE128, l.code, at(9, 35, 56, 15), nullptr);
    fitLine(p, at(9, 51, 56, 5), l.code, 3.6, 0, dpmm, false, Qt::AlignHCenter);
    drawSymbol(p, BARCODE_QRCODE, l.code, at(75, 18, 20, 20), nullptr);
    if (!l.cod.isEmpty())
        fitLine(p, at(70, 40, 27, 6), QStringLiteral("代收 %1").arg(l.cod), 3.6, 0, dpmm, true,
                Qt::AlignHCenter);
    p.restore();
}

bool printLabels(const QList<pieces::Label>& labels, LabelSize size, QWidget* parent,
                 const QString& pdfPath, QString* error) {
    if (labels.isEmpty())
        return true;
    {
        // the symbols are checked once before anything is printed
        QImage probe(10, 10, QImage::Format_Mono);
        QPainter test(&probe);
        for (const pieces::Label& l : labels)
            if (!drawSymbol(test, BARCODE_CODE128, l.code, QRectF(0, 0, 10, 10), error) ||
                !drawSymbol(test, BARCODE_QRCODE, l.code, QRectF(0, 0, 10, 10), error))
                return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    // page sizes are defined upright; a label wider than high is that page turned
    const bool wide = size.widthMm > size.heightMm;
    printer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(qMin(size.widthMm, size.heightMm), qMax(size.widthMm, size.heightMm)),
                  QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter));
    printer.setFullPage(true);
    // no dot in it: a print dialog takes what follows a dot for the file's extension
    printer.setDocName(
        QStringLiteral("货物标签-%1").arg(labels.first().code.section(QLatin1Char('-'), 0, 0)));
    auto paint = [&labels](QPrinter* target) {
        QPainter p(target);
        const QRectF page = target->pageRect(QPrinter::DevicePixel);
        for (int i = 0; i < labels.size(); ++i) {
            if (i > 0)
                target->newPage();
            paintLabel(p, QRectF(0, 0, page.width(), page.height()), labels[i]);
        }
    };
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        paint(&printer);
        return true;
    }
    // A preview of our own: a print dialog would put its default paper (A4, Letter) in place of
    // the label's size, so the size is set again after it, and 存为 PDF writes the PDF directly.
    const QPageLayout labelLayout = printer.pageLayout();
    QDialog preview(parent);
    preview.setObjectName(QStringLiteral("dlg_LabelPreview"));
    preview.setWindowTitle(
        QStringLiteral("货物标签 %1（%2 张）").arg(labels.first().noteNo).arg(labels.size()));
    auto* view = new QPrintPreviewWidget(&printer, &preview);
    QObject::connect(view, &QPrintPreviewWidget::paintRequested, &preview, paint);
    auto* print = new QPushButton(QStringLiteral("打印(&P)…"), &preview);
    print->setObjectName(QStringLiteral("btn_print"));
    auto* pdf = new QPushButton(QStringLiteral("存为 PDF(&S)…"), &preview);
    pdf->setObjectName(QStringLiteral("btn_pdf"));
    auto* close = new QPushButton(QStringLiteral("关闭"), &preview);
    close->setObjectName(QStringLiteral("btn_close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(pdf);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(&preview);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, &preview, &QDialog::reject);
    QObject::connect(print, &QPushButton::clicked, &preview, [&] {
        QPrintDialog dialog(&printer, &preview);
        if (dialog.exec() != QDialog::Accepted)
            return;
        printer.setPageLayout(labelLayout);
        printer.setFullPage(true);
        paint(&printer);
        preview.accept();
    });
    QObject::connect(pdf, &QPushButton::clicked, &preview, [&] {
        const QString path = chooseSaveFile(&preview, QStringLiteral("存为 PDF"),
                                            printer.docName() + QStringLiteral(".pdf"),
                                            QStringLiteral("PDF 文件 (*.pdf)"));
        if (path.isEmpty())
            return;
        printLabels(labels, size, &preview, path);
        preview.accept();
    });
    preview.resize(720, 560);
    preview.exec();
    return true;
}

} // namespace freight
