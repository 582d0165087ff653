#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

#include "core/text/pinyin.h"

using namespace freight;

namespace {
// Debian's go-pinyin package carries a dictionary of readings for every CJK character.
const char* kDictionary = "/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go";

QChar plainInitial(const QString& reading) {
    // the first letter without its tone mark
    const QString d = reading.normalized(QString::NormalizationForm_D);
    return d.isEmpty() ? QChar() : d.at(0).toUpper();
}
} // namespace

class TestPinyin : public QObject {
    Q_OBJECT
private slots:
    void initials_data();
    void initials();
    void gbkBytes_data();
    void gbkBytes();
    void agreesWithDictionaryOnFirstLevel();
};

void TestPinyin::initials_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("北京") << "北京"
                          << "BJ";
    QTest::newRow("上海") << "上海"
                          << "SH";
    QTest::newRow("零担货运") << "零担货运"
                              << "LDHY";
    QTest::newRow("mixed keeps ASCII") << "货品A1"
                                       << "HPA1";
    QTest::newRow("ASCII keeps case") << "abc XYZ-9"
                                      << "abc XYZ-9";
    QTest::newRow("full-width comma") << "，"
                                      << "A";
    QTest::newRow("symbol of zone 1") << "、"
                                      << "A";
    QTest::newRow("first character of GB2312") << "啊"
                                               << "A";
    QTest::newRow("first of B") << "芭"
                                << "B"; // code 1637
    QTest::newRow("坐 is Z") << "坐"
                             << "Z"; // code 5588
    // the last character of each letter keeps its letter
    QTest::newRow("座 is Z") << "座"
                             << "Z"; // code 5589, the last of the first level
    QTest::newRow("怖 is B") << "怖"
                             << "B"; // code 1832
    QTest::newRow("错过 is CG") << "错过"
                                << "CG";
    QTest::newRow("所有 is SY") << "所有"
                                << "SY";
    QTest::newRow("second level word") << "鏖"
                                       << ""; // code 8773
    QTest::newRow("second level gives nothing") << "亍"
                                                << ""; // 5601
    QTest::newRow("GBK outside GB2312") << "亐"
                                        << "A"; // 0x81 0x80: a negative code
    QTest::newRow("GBK with ASCII-range second byte") << "丂"
                                                      << "@"; // 0x81 0x40
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("client name") << "北京京华电子有限公司"
                                 << "BJJHDZYXGS";
    QTest::newRow("goods name") << "液晶电视"
                                << "YJDS";
}

void TestPinyin::initials() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(GetPinyinInitials(text), expected);
}

void TestPinyin::gbkBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // a lead byte followed by an ASCII byte keeps the ASCII byte and drops the lead
    QTest::newRow("lead then ASCII") << QByteArray("\xB1"
                                                   "A",
                                                   2)
                                     << "A";
    QTest::newRow("lone lead at the end") << QByteArray("x\xB1", 2) << "x";
    QTest::newRow("code 5589 is Z") << QByteArray("\xD7\xF9", 2) << "Z";
    QTest::newRow("code 5590 adds nothing") << QByteArray("\xD7\xFA", 2) << "";
    QTest::newRow("code 1636 is A") << QByteArray("\xB0\xC4", 2) << "A";
}

void TestPinyin::gbkBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(pinyinInitialsGbk(bytes), expected);
}

// Every first-level GB2312 character (zones 16 to 55) against a real pinyin dictionary: the
// initial must be the initial of one of its readings, and nearly always of the first one.
void TestPinyin::agreesWithDictionaryOnFirstLevel() {
    QFile f(QString::fromLatin1(kDictionary));
    if (!f.open(QIODevice::ReadOnly))
        QSKIP("the pinyin dictionary package (golang-github-mozillazg-go-pinyin-dev) is not "
              "installed");
    QHash<uint, QStringList> readings;
    static const QRegularExpression line(QStringLiteral("^\\s*0x([0-9A-Fa-f]+):\\s*\"([^\"]*)\""));
    while (!f.atEnd()) {
        const auto m = line.match(QString::fromUtf8(f.readLine()));
        if (m.hasMatch())
            readings.insert(m.captured(1).toUInt(nullptr, 16),
                            m.captured(2).split(QLatin1Char(',')));
    }
    QVERIFY(readings.size() > 20000);

    int total = 0, first = 0, any = 0;
    QStringList others, none;
    for (int zone = 16; zone <= 55; ++zone) {
        for (int pos = 1; pos <= 94 && !(zone == 55 && pos > 89); ++pos) {
            QByteArray gbk;
            gbk.append(char(zone + 160)).append(char(pos + 160));
            const QString ch = fromGbk(gbk);
            QCOMPARE(ch.size(), 1);
            const QStringList rs = readings.value(ch.at(0).unicode());
            QVERIFY2(!rs.isEmpty(), qPrintable(ch));
            const QString initial = pinyinInitialsGbk(gbk);
            ++total;
            QStringList initials;
            for (const QString& r : rs)
                initials << QString(plainInitial(r));
            if (initial.isEmpty()) {
                none << ch + "(" + rs.join("/") + ")";
            } else if (initial == initials.first()) {
                ++first;
                ++any;
            } else if (initials.contains(initial)) {
                ++any;
                others << ch + "(" + rs.join("/") + ":" + initial + ")";
            } else {
                none << ch + "(" + rs.join("/") + ":" + initial + ")";
            }
        }
    }
    qInfo("first-level characters: %d; initial of the first reading: %d; of another reading: %d; "
          "of no reading: %d",
          total, first, any - first, total - any);
    qInfo("another reading: %s", qPrintable(others.join(" ")));
    qInfo("no reading: %s", qPrintable(none.join(" ")));
    QCOMPARE(total, 3755);
    // The table follows the pinyin order of the first level, so only characters the table
    // files under a reading the dictionary does not list first may differ.
    QVERIFY2(any == total, qPrintable(none.join(" ")));
    QVERIFY(first >= total * 98 / 100);
}

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
