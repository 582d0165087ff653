#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

#include "support/ui_support.h"
#include "ui/workflow/piece_labels.h"

using namespace freight;

namespace {

// The extractor gives some CJK characters as compatibility forms.
QString comparable(const QString& s) {
    return s.normalized(QString::NormalizationForm_KC).remove(' ');
}

// The lines of text on a PDF's first page as pdftotext reads them, each with where its
// glyphs lie (in points): text a painter clipped is still in the file, so what shows is
// told by where it lies, not by whether it is there.
struct TextLine {
    QString text;
    double left = 0, right = 0;
};
QList<TextLine> pdfLines(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-bbox-layout", path, "-"});
    p.waitForFinished(20000);
    QList<TextLine> lines;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("line"))
            lines << TextLine{QString(), xml.attributes().value("xMin").toDouble(),
                              xml.attributes().value("xMax").toDouble()};
        else if (xml.name() == QLatin1String("word") && !lines.isEmpty())
            lines.last().text += comparable(xml.readElementText());
    }
    return lines;
}

pieces::Label label(const QString& consignee, const QString& phone, const QString& goods,
                    const QString& to) {
    pieces::Label l;
    l.noteNo = QStringLiteral("NO.1");
    l.piece = 2;
    l.pieces = 3;
    l.from = QStringLiteral("北京");
    l.to = to;
    l.consignee = consignee;
    l.phone = phone;
    l.goods = goods;
    l.date = QDate(2026, 12, 9);
    l.code = QStringLiteral("1-2");
    return l;
}

} // namespace

class TestPieceLabels : public QObject {
    Q_OBJECT
private slots:
    void everyFieldReadsWhole_data();
    void everyFieldReadsWhole();
};

// Each field of a label is on it whole, read back from the PDF: at the label printer's
// resolution and at a screen's (the preview), on the common label and on a small one.
void TestPieceLabels::everyFieldReadsWhole_data() {
    QTest::addColumn<pieces::Label>("l");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("heightMm");
    QTest::addColumn<int>("dpi"); // 0: printed through printLabels

    const pieces::Label shortName = label(QStringLiteral("周敏"), QStringLiteral("13816620002"),
                                          QStringLiteral("电视机"), QStringLiteral("上海"));
    const pieces::Label longName =
        label(QStringLiteral("上海浦东新区张江高科技园区国际物流有限公司收货部王建国"),
              QStringLiteral("13816620002"), QStringLiteral("电视机、冰箱、洗衣机"),
              QStringLiteral("上海"));
    const pieces::Label twoPhones =
        label(QStringLiteral("欧阳建国"), QStringLiteral("021-58881234 / 13816620002"),
              QStringLiteral("空调室外机、空调室内机、遥控器、安装支架、铜管"),
              QStringLiteral("呼和浩特市赛罕区大学东街物流园"));
    QTest::newRow("short name, printed") << shortName << 100.0 << 60.0 << 0;
    QTest::newRow("short name, preview") << shortName << 100.0 << 60.0 << 96;
    QTest::newRow("long name, printed") << longName << 100.0 << 60.0 << 0;
    QTest::newRow("long name, preview") << longName << 100.0 << 60.0 << 96;
    QTest::newRow("long name, small label") << longName << 60.0 << 40.0 << 0;
    QTest::newRow("two phones, long place and goods") << twoPhones << 100.0 << 60.0 << 0;
    QTest::newRow("two phones, small label preview") << twoPhones << 60.0 << 40.0 << 96;
    // money to collect under the QR code, every digit of it
    pieces::Label withCod = longName;
    withCod.cod = QStringLiteral("12999.90");
    QTest::newRow("money to collect, printed") << withCod << 100.0 << 60.0 << 0;
    QTest::newRow("money to collect, small label preview") << withCod << 60.0 << 40.0 << 96;
}

void TestPieceLabels::everyFieldReadsWhole() {
    QFETCH(pieces::Label, l);
    QFETCH(double, widthMm);
    QFETCH(double, heightMm);
    QFETCH(int, dpi);
    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath("label.pdf");
    if (dpi == 0) {
        QVERIFY(printLabels({l}, LabelSize{widthMm, heightMm}, nullptr, pdf));
    } else {
        QPdfWriter writer(pdf);
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        paintLabel(p, QRectF(0, 0, writer.width(), writer.height()), l);
    }
    const QList<TextLine> lines = pdfLines(pdf);
    QString read;
    for (const TextLine& line : lines)
        read += QStringLiteral("%1 [%2, %3]\n")
                    .arg(line.text)
                    .arg(line.left, 0, 'f', 1)
                    .arg(line.right, 0, 'f', 1);
    // the label is laid out on 100 × 60 mm and drawn at the scale that fits the page; each
    // field is a line of its own that stays in its place: the fields left of the QR code
    // (from 75 mm), the places across the label, the code under its barcode
    const double scale = qMin(widthMm / 100, heightMm / 60) * 72 / 25.4, slack = 0.3 * 72 / 25.4;
    const struct {
        QString text;
        double from, to; // mm of the 100 × 60 layout
    } fields[] = {{"NO.1", 3, 69},
                  {"2/3", 70, 97},
                  {l.from + "→" + l.to, 3, 97},
                  {"收货人：" + l.consignee, 3, 73},
                  {"电话：" + l.phone, 3, 73},
                  {"货物：" + l.goods, 3, 73},
                  {"日期：2026-12-09", 3, 73},
                  {"1-2", 9, 65},
                  {l.cod.isEmpty() ? QString() : "代收" + l.cod, 70, 97}};
    for (const auto& f : fields) {
        if (f.text.isEmpty())
            continue;
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const TextLine& line) {
            return line.text == comparable(f.text);
        });
        QVERIFY2(found != lines.end(), qPrintable(f.text + " not whole on the label:\n" + read));
        QVERIFY2(found->left >= f.from * scale - slack && found->right <= f.to * scale + slack,
                 qPrintable(f.text + " out of its place:\n" + read));
    }
    if (const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT"); !keep.isEmpty()) {
        const QString name =
            QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-').remove(',');
        QFile::remove(QDir(keep).filePath(name + ".pdf"));
        QFile::copy(pdf, QDir(keep).filePath(name + ".pdf"));
    }
}

QTEST_MAIN(TestPieceLabels)
#include "tst_piece_labels.moc"
