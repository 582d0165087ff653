/*
 * Tests the consignment-note workflow: the ordered checks on a note header and on a goods line,
 * what a save writes or refuses, the status rules for editing and deleting, and the figures a
 * goods line gets when stored, modified or picked from the catalogue. Each test starts from
 * goodHeader and goodLine, which pass every check, and the change helpers overwrite named members
 * from "member=value" strings, so a data row states only what differs. Database tests build a
 * fresh TestDatabase, create a NoteDraft on it, and read the row counts of O_Trans_order and
 * O_Trans_detail and the bhzt counter to see whether a save wrote. Each _data slot declares
 * columns and adds rows that the slot of the same name reads with QFETCH.
 */
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "support/test_database.h"

using namespace freight;
using consignment::Field;
using freight::test::TestDatabase;

// Needed so Field can be a QTest column type through addColumn<Field> and QFETCH.
Q_DECLARE_METATYPE(consignment::Field)

namespace {

// A note that passes every check: each value distinct, so a check reading the wrong field
// shows.
consignment::NoteHeader goodHeader() {
    consignment::NoteHeader h;
    h.sendName = QStringLiteral("京华电子");
    h.sendTel = QStringLiteral("010-64881234");
    h.receAddr = QStringLiteral("上海");
    h.receName = QStringLiteral("周敏");
    h.receTel = QStringLiteral("021-63451234");
    h.step = QStringLiteral("普通");
    h.payType = QStringLiteral("现金付");
    h.receUnit = QStringLiteral("黄浦区南京东路300号");
    // The handling day is yesterday and receiving three days after it, so the receiving-day rule
    // holds.
    h.isDate = QDateTime::currentDateTime().addDays(-1);
    h.receDate = h.isDate.addDays(3);
    h.insuredValue = QStringLiteral("480");
    h.insuranceFee = QStringLiteral("4.8");
    h.weight = QStringLiteral("20");
    h.volume = QStringLiteral("0.4");
    h.pieces = QStringLiteral("8");
    // Total 200 is prepaid 150 plus unpaid 50, and prepaid is not above the total, so the prepaid
    // rule passes.
    h.totalFreight = QStringLiteral("200");
    h.prepaidFreight = QStringLiteral("150");
    h.unpaidFreight = QStringLiteral("50");
    return h;
}

consignment::GoodsLine goodLine() {
    consignment::GoodsLine l;
    l.name = QStringLiteral("方便面");
    l.unit = QStringLiteral("箱");
    l.character = QStringLiteral("普通货物");
    l.storday = 180;
    l.amount = QStringLiteral("8");
    l.weight = QStringLiteral("20");
    l.volume = QStringLiteral("0.4");
    l.insuredValue = QStringLiteral("480");
    return l;
}

// "member=value" changes to a header, by the member's meaning.
void change(consignment::NoteHeader& h, const QStringList& changes) {
    // Maps each name a data row may use to the address of the header member it overwrites.
    const QHash<QString, QString*> members = {{"sendName", &h.sendName},
                                              {"sendTel", &h.sendTel},
                                              {"receAddr", &h.receAddr},
                                              {"receName", &h.receName},
                                              {"receTel", &h.receTel},
                                              {"step", &h.step},
                                              {"payType", &h.payType},
                                              {"receUnit", &h.receUnit},
                                              {"insuredValue", &h.insuredValue},
                                              {"insuranceFee", &h.insuranceFee},
                                              {"weight", &h.weight},
                                              {"volume", &h.volume},
                                              {"pieces", &h.pieces},
                                              {"totalFreight", &h.totalFreight},
                                              {"prepaidFreight", &h.prepaidFreight},
                                              {"unpaidFreight", &h.unpaidFreight}};
    for (const QString& c : changes) {
        // left and mid split at the first '=', so "pieces=1e3" sets pieces to "1e3" and a value
        // may keep later '=' signs.
        const qsizetype eq = c.indexOf('=');
        QString* member = members.value(c.left(eq));
        // An unknown name fails the test; QVERIFY2 returns from this helper only, so the caller
        // goes on with the changes made so far.
        QVERIFY2(member, qPrintable(c));
        *member = c.mid(eq + 1);
    }
}

void change(consignment::GoodsLine& l, const QStringList& changes) {
    // "kind" and "pieces" name the line's character and amount, in the data rows' wording.
    const QHash<QString, QString*> members = {{"name", &l.name},
                                              {"unit", &l.unit},
                                              {"kind", &l.character},
                                              {"pieces", &l.amount},
                                              {"weight", &l.weight},
                                              {"volume", &l.volume},
                                              {"insuredValue", &l.insuredValue}};
    for (const QString& c : changes) {
        const qsizetype eq = c.indexOf('=');
        QString* member = members.value(c.left(eq));
        QVERIFY2(member, qPrintable(c));
        *member = c.mid(eq + 1);
    }
}

// By the rows below: letters, a sign, an exponent or a second point give kIllegal, seven integer
// digits kTooLong, three decimals (one for a line's count) kTooManyDecimals.
const QString kIllegal = QStringLiteral("输入的数字有非法字符!");
const QString kTooLong = QStringLiteral("输入的数字整数位超长!");
const QString kTooManyDecimals = QStringLiteral("输入的数字小数位超长!");

} // namespace

class TestConsignment : public QObject {
    Q_OBJECT
private slots:
    void noteChecksInOrder_data();
    void noteChecksInOrder();
    void unpaidFreightStoredAsTotalLessPrepaid();
    void editAndDeleteOnlyUnderTheirStatus_data();
    void editAndDeleteOnlyUnderTheirStatus();
    void lineChecksInOrder_data();
    void lineChecksInOrder();
    void linesAsStored();
    void receivingDayBeforeHandlingDay();
};

void TestConsignment::noteChecksInOrder_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Field>("field");
    // An empty message with Field::None means the check passes.
    QTest::newRow("all there") << QStringList() << true << QString() << Field::None;
    // the required fields, each with its message and its field
    const struct {
        const char* member;
        const char* message;
        Field field;
    } required[] = {
        {"sendName", "没有填写发货人!", Field::SendName},
        {"sendTel", "没有填写发货人电话!", Field::SendTel},
        {"receAddr", "没有填写收货地!", Field::ReceAddr},
        {"receName", "没有填写收货人!", Field::ReceName},
        {"receTel", "没有填写收货人电话!", Field::ReceTel},
        {"step", "没有填写托运单等级!", Field::Step},
        {"payType", "没有填写付款方式!", Field::PayType},
        {"receUnit", "没有填写收货详址!", Field::ReceUnit},
        {"pieces", "没有填写总件数!", Field::TotalAmount},
        {"totalFreight", "没有填写总运输费用!", Field::TatlFund},
        {"prepaidFreight", "没有填写预收费用!", Field::BeforFund},
        {"unpaidFreight", "没有填写未付运费!", Field::ResultFund},
    };
    // Each required member is set to a single blank, so these rows also show that blanks alone
    // count as empty.
    for (const auto& r : required)
        QTest::addRow("no %s", r.member) << QStringList{QString::fromLatin1(r.member) + "= "}
                                         << true << QString::fromUtf8(r.message) << r.field;
    // Three fields emptied, yet sendTel is reported: the checks follow the order of the table
    // above, not the order of the changes.
    QTest::newRow("the first empty one") << QStringList{"receName=", "step=", "sendTel="} << true
                                         << "没有填写发货人电话!" << Field::SendTel;
    // telephones that cannot be dialled
    QTest::newRow("sender's phone of dashes")
        << QStringList{"sendTel=---"} << true << "电话号码中没有数字!" << Field::SendTel;
    QTest::newRow("consignee's phone with a letter")
        << QStringList{"receTel=021x"} << true << kIllegal << Field::ReceTel;
    // The empty unpaid freight is reported over the bad consignee's phone, so every emptiness
    // check comes before the phone checks.
    QTest::newRow("an empty field before a phone")
        << QStringList{"receTel=021x", "unpaidFreight="} << true << "没有填写未付运费!"
        << Field::ResultFund;
    // the amounts, each in its field
    QTest::newRow("insured value, three decimals")
        << QStringList{"insuredValue=1.234"} << true << kTooManyDecimals << Field::InsuredValue;
    QTest::newRow("insurance fee, two points")
        << QStringList{"insuranceFee=1.2."} << true << kIllegal << Field::InsuranceFee;
    QTest::newRow("weight, seven digits")
        << QStringList{"weight=1234567"} << true << kTooLong << Field::Weight;
    QTest::newRow("volume, letters")
        << QStringList{"volume=abc"} << true << kIllegal << Field::Volume;
    QTest::newRow("pieces, an exponent")
        << QStringList{"pieces=1e3"} << true << kIllegal << Field::TotalAmount;
    QTest::newRow("total freight, letters for zeros")
        << QStringList{"totalFreight=2OO"} << true << kIllegal << Field::TatlFund;
    QTest::newRow("prepaid, negative")
        << QStringList{"prepaidFreight=-50"} << true << kIllegal << Field::BeforFund;
    QTest::newRow("unpaid, not a number")
        << QStringList{"unpaidFreight=NaN"} << true << kIllegal << Field::ResultFund;
    // Insurance fee is reported over the bad weight and unpaid freight, so the amounts are checked
    // insured value, insurance fee, weight, volume, pieces, total, prepaid, unpaid.
    QTest::newRow("the first bad amount")
        << QStringList{"unpaidFreight=x", "weight=1.234", "insuranceFee=9999999"} << true
        << kTooLong << Field::InsuranceFee;
    // then the prepaid rule, then the lines
    QTest::newRow("more prepaid than the total")
        << QStringList{"prepaidFreight=300"} << true << "预付款大于计金额" << Field::BeforFund;
    // 300 is above the total of 200, but the volume's decimals win: the prepaid rule runs after
    // every amount check.
    QTest::newRow("a bad amount before the prepaid rule")
        << QStringList{"prepaidFreight=300", "volume=0.0001"} << true << kTooManyDecimals
        << Field::Volume;
    // A missing goods line names no header field, hence Field::None.
    QTest::newRow("no goods line") << QStringList() << false << "没有保存货品明细" << Field::None;
    // With both the prepaid rule broken and no line, the prepaid rule is reported first.
    QTest::newRow("the prepaid rule before the lines")
        << QStringList{"prepaidFreight=300"} << false << "预付款大于计金额" << Field::BeforFund;
}

// 确定's checks give the first failure with its field; a save is refused with the same
// message and writes nothing, whoever forgot to check.
void TestConsignment::noteChecksInOrder() {
    QFETCH(QStringList, changes);
    QFETCH(bool, lines);
    QFETCH(QString, message);
    QFETCH(Field, field);
    // A fresh database per row, so both tables start empty and the note counter starts at 1.
    TestDatabase t;
    consignment::NoteHeader h = goodHeader();
    change(h, changes);
    // The draft is built before any line is added; dereferencing assumes create succeeded.
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    if (lines)
        draft.addLine(goodLine());
    const consignment::Check c = draft.check(h);
    QCOMPARE(c.message, message);
    QCOMPARE(c.field, field);
    QCOMPARE(c.ok(), message.isEmpty());

    QString error;
    // By these compares, save reports exactly the message check gave and returns true only when
    // that message is empty.
    QCOMPARE(draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &error), message.isEmpty());
    QCOMPARE(error, message);
    // A good save writes one order row and one detail row; a refused one writes neither.
    QCOMPARE(t.count("O_Trans_order"), message.isEmpty() ? 1 : 0);
    QCOMPARE(t.count("O_Trans_detail"), message.isEmpty() ? 1 : 0);
    // The counter goes from 1 to 2 only when a note is stored, so a refused save does not take a
    // number.
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_order"), message.isEmpty() ? 2 : 1);
    // Neither a refused nor a completed save leaves a transaction open.
    QVERIFY(!t.db().inTransaction());
}

// 确定 writes the unpaid freight as the total less the prepaid, whatever was typed there.
void TestConsignment::unpaidFreightStoredAsTotalLessPrepaid() {
    TestDatabase t;
    consignment::NoteHeader h = goodHeader();
    // 260.5 less 60 is 200.5; the typed 70 is not what gets stored.
    h.totalFreight = QStringLiteral("260.5");
    h.prepaidFreight = QStringLiteral("60");
    h.unpaidFreight = QStringLiteral("70");
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    draft.addLine(goodLine());
    QString error;
    QVERIFY2(draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &error), qPrintable(error));
    QCOMPARE(
        t.db()
            .scalar("SELECT Result_fund FROM O_Trans_order WHERE Otrans_id = ?", {draft.noteId()})
            .toDouble(),
        200.5);
}

void TestConsignment::editAndDeleteOnlyUnderTheirStatus_data() {
    QTest::addColumn<QString>("st");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("remove");
    // Edit is allowed under every status but Processed; delete only under Unprocessed.
    QTest::newRow("未处理") << status::Unprocessed << true << true;
    QTest::newRow("已处理") << status::Processed << false << false;
    QTest::newRow("已到达") << status::Arrived << true << false;
    QTest::newRow("已完成") << status::Completed << true << false;
}

// The statuses the window offers 编辑 and 删除 under hold for every caller.
void TestConsignment::editAndDeleteOnlyUnderTheirStatus() {
    QFETCH(QString, st);
    QFETCH(bool, edit);
    QFETCH(bool, remove);
    QCOMPARE(consignment::canEdit(st), edit);
    QCOMPARE(consignment::canDelete(st), remove);
    TestDatabase t;
    consignment::NoteDraft made = *consignment::NoteDraft::create(t.db());
    made.addLine(goodLine());
    QString error;
    QVERIFY2(made.save(t.db(), t.session(), goodHeader(), QStringLiteral("北京"), &error),
             qPrintable(error));
    const int note = made.noteId();
    // The status is forced in the table after a save that left the note Unprocessed.
    QVERIFY(t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?", {st, note}));

    // load is handed the status the caller read, and check and save follow it.
    consignment::NoteDraft draft = consignment::NoteDraft::load(t.db(), note, st);
    consignment::NoteHeader h = goodHeader();
    h.receName = QStringLiteral("李雷");
    QCOMPARE(draft.check(h).ok(), edit);
    QCOMPARE(draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &error), edit);
    if (!edit)
        QCOMPARE(error, QStringLiteral("托运单 NO.1 是“已处理”，不能修改。"));
    QCOMPARE(t.count("O_Trans_order", "Rece_name = '李雷'"), edit ? 1 : 0);
    // an edit returns the note to 未处理
    const QString now = edit ? status::Unprocessed : st;
    QCOMPARE(consignment::deleteNote(t.db(), t.session(), note, now, &error),
             consignment::canDelete(now));
    QCOMPARE(t.count("O_Trans_order"), consignment::canDelete(now) ? 0 : 1);
    if (!edit) {
        QCOMPARE(error, QStringLiteral("托运单 NO.1 是“已处理”，不能删除。"));
        QCOMPARE(t.count("O_Trans_detail"), 1);
    }
}

void TestConsignment::lineChecksInOrder_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Field>("field");
    QTest::newRow("all there") << QStringList() << QString() << Field::None;
    QTest::newRow("no name") << QStringList{"name=  "} << "没有填写货品信息!" << Field::GoodsName;
    QTest::newRow("no unit") << QStringList{"unit="} << "没有填写货品单位!" << Field::Unit;
    QTest::newRow("no kind") << QStringList{"kind="} << "没有填写货品属性!" << Field::Character;
    QTest::newRow("no count") << QStringList{"pieces= "} << "没有填写货品数量!" << Field::Amount;
    // A count of zero is reported like a missing one.
    QTest::newRow("count 00") << QStringList{"pieces=00"} << "没有填写货品数量!" << Field::Amount;
    // A line's count allows no decimals, so 1.5 already has too many.
    QTest::newRow("half a piece") << QStringList{"pieces=1.5"} << kTooManyDecimals << Field::Amount;
    QTest::newRow("count as an exponent")
        << QStringList{"pieces=1e20"} << kIllegal << Field::Amount;
    QTest::newRow("weight, three decimals")
        << QStringList{"weight=1.234"} << kTooManyDecimals << Field::LineWeight;
    QTest::newRow("volume, letters") << QStringList{"volume=x"} << kIllegal << Field::LineVolume;
    QTest::newRow("insured value, seven digits")
        << QStringList{"insuredValue=1234567"} << kTooLong << Field::LineInsuredValue;
    // Kind is reported over the bad volume and insured value: a line is checked name, unit, kind,
    // count, weight, volume, insured value.
    QTest::newRow("the first failure") << QStringList{"insuredValue=x", "volume=1.234", "kind="}
                                       << "没有填写货品属性!" << Field::Character;
}

void TestConsignment::lineChecksInOrder() {
    QFETCH(QStringList, changes);
    QFETCH(QString, message);
    QFETCH(Field, field);
    consignment::GoodsLine l = goodLine();
    change(l, changes);
    const consignment::Check c = consignment::checkLine(l);
    QCOMPARE(c.message, message);
    QCOMPARE(c.field, field);
}

// What 保存, 修改 and a pick from the catalogue make of the typed line.
void TestConsignment::linesAsStored() {
    consignment::GoodsLine typed = goodLine();
    typed.weight.clear();
    typed.volume.clear();
    typed.insuredValue.clear();
    // withZeros writes "0" into each emptied figure and keeps the typed count of 8.
    const consignment::GoodsLine zeros = consignment::withZeros(typed);
    QCOMPARE(QStringList({zeros.weight, zeros.volume, zeros.insuredValue}),
             QStringList({"0", "0", "0"}));
    QCOMPARE(zeros.amount, QString("8"));

    // 修改 to 2 of the clicked line's 8 pieces: a quarter of each figure left empty
    consignment::GoodsLine clicked = goodLine();
    typed.amount = QStringLiteral("2");
    typed.volume = QStringLiteral("0.3"); // typed: kept
    // Empty figures come from the clicked line scaled by 2/8: weight 20 × 2/8 = 5, insured 480 ×
    // 2/8 = 120; the typed volume 0.3 stays.
    const consignment::GoodsLine modified = consignment::modifiedLine(typed, clicked);
    QCOMPARE(QStringList({modified.weight, modified.volume, modified.insuredValue}),
             QStringList({"5", "0.3", "120"}));
    // a count of 0 works nothing out
    typed.amount = QStringLiteral("0");
    typed.volume.clear();
    // Weight and insured value are still empty from above and volume is cleared again; with a
    // count of 0 all three end as "0".
    const consignment::GoodsLine none = consignment::modifiedLine(typed, clicked);
    QCOMPARE(QStringList({none.weight, none.volume, none.insuredValue}),
             QStringList({"0", "0", "0"}));

    // from the catalogue's per-piece figures for 4 pieces; a figure it lacks stays as typed
    consignment::GoodsLine picked = goodLine();
    picked.amount = QStringLiteral("4");
    picked.volume = QStringLiteral("0.7");
    const consignment::GoodsLine scaled =
        consignment::scaledLine(picked, QVariant(2.5), QVariant(), QVariant(60));
    QCOMPARE(QStringList({scaled.weight, scaled.volume, scaled.insuredValue}),
             QStringList({"10", "0.7", "240"}));
}

void TestConsignment::receivingDayBeforeHandlingDay() {
    const QDateTime handed(QDate(2026, 6, 10), QTime(15, 0));
    // A receiving day before the handling day gives this message; an empty string means no
    // problem.
    QCOMPARE(consignment::receDateProblem(handed, handed.addDays(-1)),
             QStringLiteral("预计收货时间小能大于办理时间!"));
    // the same day, earlier in it, is no problem: days are compared
    QCOMPARE(consignment::receDateProblem(handed, handed.addSecs(-3600)), QString());
    // Two days after the handling day is accepted.
    QCOMPARE(consignment::receDateProblem(handed, handed.addDays(2)), QString());
}

// Generates main for the test; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestConsignment)
#include "tst_consignment.moc"
