/*
 * Tests the digit check for typed numbers and the piece-count rule built on it, as data-driven Qt
 * tests where each newRow runs its matching slot once. check_data pairs a text with a total digit
 * count and a decimal count and the status checkNumberText must return. messages pins the text
 * shown for each status. pieceCounts_data pairs a typed count with the exact message
 * pieceCountProblem must return, where an empty message means a usable count.
 */
#include <QtTest>

#include "core/text/number_check.h"

using namespace freight;

class TestNumberCheck : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void messages();
    void pieceCounts_data();
    void pieceCounts();
};

void TestNumberCheck::check_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("expected");
    const int ok = int(NumberCheck::Ok), bad = int(NumberCheck::IllegalCharacter),
              intLong = int(NumberCheck::IntegerTooLong),
              decLong = int(NumberCheck::DecimalTooLong);
    // money, weights, volumes and piece counts: 6 integer and 2 decimal digits
    QTest::newRow("8,2 full width") << "123456.78" << 8 << 2 << ok;
    // Total 8 with 2 decimals leaves 6 integer digits, so seven digits are too long while six
    // pass.
    QTest::newRow("8,2 seven integer digits") << "1234567" << 8 << 2 << intLong;
    QTest::newRow("8,2 six integer digits") << "123456" << 8 << 2 << ok;
    // The point comes after the seventh digit, and the row expects the integer-length status
    // rather than a decimal one.
    QTest::newRow("8,2 seven digits then point") << "1234567.5" << 8 << 2 << intLong;
    QTest::newRow("8,2 three decimals") << "12.345" << 8 << 2 << decLong;
    QTest::newRow("8,2 thousands separator") << "1,000" << 8 << 2 << bad;
    QTest::newRow("8,2 minus sign") << "-5" << 8 << 2 << bad;
    QTest::newRow("8,2 inner blank") << "12 5" << 8 << 2 << bad;
    // The check passes empty and blank-only text; the piece-count rule below reports those as no
    // count instead.
    QTest::newRow("8,2 empty") << "" << 8 << 2 << ok;
    QTest::newRow("8,2 only blanks") << "   " << 8 << 2 << ok;
    QTest::newRow("8,2 leading point") << ".5" << 8 << 2 << ok;
    QTest::newRow("8,2 trimmed") << "  42.5 " << 8 << 2 << ok;
    QTest::newRow("8,2 letter") << "12a" << 8 << 2 << bad;
    QTest::newRow("8,2 full-width digit") << "１２" << 8 << 2 << bad;
    // characters are checked as they come: after the first point three remain
    QTest::newRow("8,2 two points") << "1.2.3" << 8 << 2 << decLong;
    QTest::newRow("8,2 later point counts") << "1.2.34" << 8 << 2 << decLong;
    QTest::newRow("8,2 point at the end") << "12." << 8 << 2 << ok;
    // Total 4 with 2 decimals leaves two integer digits, so "12.5" fits and "125" does not.
    QTest::newRow("4,2 vehicle length") << "12.5" << 4 << 2 << ok;
    QTest::newRow("4,2 three integer digits") << "125" << 4 << 2 << intLong;
    // With no decimals all 18 places go to the integer part, and a trailing x counts as an illegal
    // character.
    QTest::newRow("18,0 identity card") << "110105197803124517" << 18 << 0 << ok;
    QTest::newRow("18,0 nineteen digits") << "1101051978031245170" << 18 << 0 << intLong;
    QTest::newRow("18,0 x at the end") << "11010519780312451x" << 18 << 0 << bad;
    // telephone numbers
    QTest::newRow("0,0 telephone") << "(010)-1234.5" << 0 << 0 << ok;
    QTest::newRow("0,0 inner blank") << "010 1234" << 0 << 0 << bad;
    QTest::newRow("0,0 plus sign") << "+8610" << 0 << 0 << bad;
    QTest::newRow("0,0 long") << "0101234567890123456789" << 0 << 0 << ok;
}

void TestNumberCheck::check() {
    QFETCH(QString, text);
    QFETCH(int, total);
    QFETCH(int, decimals);
    QFETCH(int, expected);
    // The expected status is stored as an int in the data column, so the result is cast the same
    // way before comparing.
    QCOMPARE(int(checkNumberText(text, total, decimals)), expected);
}

// The Ok status maps to an empty message; each failing status has its own text.
void TestNumberCheck::messages() {
    QCOMPARE(numberCheckMessage(NumberCheck::IllegalCharacter), QString("输入的数字有非法字符!"));
    QCOMPARE(numberCheckMessage(NumberCheck::IntegerTooLong), QString("输入的数字整数位超长!"));
    QCOMPARE(numberCheckMessage(NumberCheck::DecimalTooLong), QString("输入的数字小数位超长!"));
    QVERIFY(numberCheckMessage(NumberCheck::Ok).isEmpty());
}

void TestNumberCheck::pieceCounts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: a count
    const QString none = "没有填写货品数量!", decimals = "输入的数字小数位超长!";
    QTest::newRow("one") << "1"
                         << "";
    QTest::newRow("six digits") << "999999"
                                << "";
    QTest::newRow("blanks around") << " 3 "
                                   << "";
    QTest::newRow("leading zeros") << "007"
                                   << "";
    // A point followed only by zeros still counts as whole, so "2.0" passes where "1.5" gets the
    // decimal message.
    QTest::newRow("whole with a point") << "2.0"
                                        << "";
    // a fraction of a piece: the decimals the field has no room for
    QTest::newRow("a half") << "1.5" << decimals;
    QTest::newRow("a small fraction") << "0.01" << decimals;
    QTest::newRow("three decimals") << "1.005" << decimals;
    // zero however it is written counts as no count
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only blanks") << "  " << none;
    QTest::newRow("zero") << "0" << none;
    QTest::newRow("two zeros") << "00" << none;
    QTest::newRow("zero point zero") << "0.0" << none;
    QTest::newRow("blank then zero") << " 0" << none;
    QTest::newRow("zero and a point") << "0." << none;
    // the number check's own messages
    QTest::newRow("seven digits") << "1234567"
                                  << "输入的数字整数位超长!";
    QTest::newRow("minus") << "-2"
                           << "输入的数字有非法字符!";
    // A lone point is refused as illegal, although the plain check accepts "12." and ".5".
    QTest::newRow("a lone point") << "."
                                  << "输入的数字有非法字符!";
    QTest::newRow("exponent") << "1e3"
                              << "输入的数字有非法字符!";
    QTest::newRow("two points") << "1.2.3" << decimals;
}

void TestNumberCheck::pieceCounts() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    // The whole message string is compared, so any change in wording fails these rows.
    QCOMPARE(pieceCountProblem(text), message);
}

QTEST_GUILESS_MAIN(TestNumberCheck)
#include "tst_number_check.moc"
