/*
 * Tests the prompt helpers through UiHarness, which records each prompt's kind, title, text and
 * owner and answers questions from a queued list. ShowPrompt picks its kind and title from a
 * one-letter code. CheckNumberText checks a number string and prompts only when the check fails.
 * ClearEntryControls empties entry widgets according to a T or F mode, and installQtTranslations
 * makes Qt's own dialog texts Chinese.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "ui/common/translations.h"

#include "support/ui_support.h"
#include "ui/common/prompts.h"

using namespace freight;
using freight::test::UiHarness;

class TestPrompts : public QObject {
    Q_OBJECT
private slots:
    void qtDialogsSpeakChinese();
    void kindLetters_data();
    void kindLetters();
    void numberCheckShowsItsMessage();
    void clearEntryControls_data();
    void clearEntryControls();
};

void TestPrompts::kindLetters_data() {
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("answer"); // what the user answers
    QTest::addColumn<bool>("result"); // what ShowPrompt returns
    const int q = int(PromptKind::Question), w = int(PromptKind::Warning),
              e = int(PromptKind::Error), i = int(PromptKind::Information);
    // Letters match in either case; a question returns the user's answer, while every other kind
    // returns true whatever answer is queued.
    QTest::newRow("Q yes") << "Q" << q << "提示信息" << true << true;
    QTest::newRow("q no") << "q" << q << "提示信息" << false << false;
    QTest::newRow("W") << "W" << w << "警告信息" << false << true;
    QTest::newRow("w") << "w" << w << "警告信息" << false << true;
    QTest::newRow("E") << "E" << e << "错误信息" << false << true;
    QTest::newRow("I") << "I" << i << "提示信息" << false << true;
    // Any letter other than Q, W, E and I, and the empty string, falls back to an information
    // prompt.
    QTest::newRow("x gives information") << "x" << i << "提示信息" << false << true;
    QTest::newRow("empty gives information") << "" << i << "提示信息" << false << true;
}

void TestPrompts::kindLetters() {
    QFETCH(QString, letter);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(bool, answer);
    QFETCH(bool, result);
    UiHarness ui;
    // The one queued answer is used by the single prompt that ShowPrompt raises.
    ui.prompts().answers = {answer};
    QWidget owner;
    QCOMPARE(ShowPrompt(&owner, "文本", letter), result);
    QCOMPARE(ui.prompts().prompts.size(), 1);
    const Prompt p = ui.prompts().prompts.first();
    QCOMPARE(int(p.kind), kind);
    QCOMPARE(p.title, title);
    QCOMPARE(p.text, QString("文本"));
    QCOMPARE(p.owner, &owner);
}

void TestPrompts::numberCheckShowsItsMessage() {
    UiHarness ui;
    // The arguments are the total digit count and the decimal count; 123456.78 uses 8 and 2, so it
    // passes without any prompt.
    QVERIFY(CheckNumberText("123456.78", 8, 2));
    QVERIFY(ui.prompts().prompts.isEmpty());
    // 12.345 has three decimals, one over the limit of 2, and 010 1234 fails on its space, so the
    // two failures give two messages in that order.
    QVERIFY(!CheckNumberText("12.345", 8, 2));
    QVERIFY(!CheckNumberText("010 1234", 0, 0));
    QCOMPARE(ui.prompts().texts(), QStringList({"输入的数字小数位超长!", "输入的数字有非法字符!"}));
    QCOMPARE(ui.prompts().prompts.first().kind, PromptKind::Information);
}

void TestPrompts::clearEntryControls_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("readOnlyCleared");
    // The mode is trimmed and read in either case, so " t " behaves as T; T spares read-only edits
    // and F clears them too.
    QTest::newRow("T keeps read-only") << "T" << false;
    QTest::newRow("t with blanks") << " t " << false;
    QTest::newRow("F clears all") << "F" << true;
    QTest::newRow("f") << "f" << true;
}

void TestPrompts::clearEntryControls() {
    QFETCH(QString, mode);
    QFETCH(bool, readOnlyCleared);
    QWidget w;
    auto* plain = new QLineEdit("发货人", &w);
    auto* readOnly = new QLineEdit("NO.15", &w);
    readOnly->setReadOnly(true);
    auto* memo = new QPlainTextEdit("备注", &w);
    auto* typed = new QComboBox(&w);
    typed->setEditable(true);
    typed->addItems({"北京", "上海"});
    typed->setCurrentIndex(1);
    auto* list = new QComboBox(&w); // drop-down list: keeps its choice
    list->addItems({"普通", "紧急"});
    list->setCurrentIndex(1);
    // Spin boxes and date edits keep their values in either mode, as the checks below require.
    auto* spin = new QSpinBox(&w);
    spin->setValue(4);
    auto* date = new QDateEdit(QDate(2026, 1, 2), &w);

    ClearEntryControls(&w, mode);
    QVERIFY(plain->text().isEmpty());
    QVERIFY(memo->toPlainText().isEmpty());
    QCOMPARE(readOnly->text().isEmpty(), readOnlyCleared);
    // The editable combo box loses both its choice and its text, while the drop-down list above
    // keeps index 1.
    QCOMPARE(typed->currentIndex(), -1);
    QVERIFY(typed->currentText().isEmpty());
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(spin->value(), 4);
    QCOMPARE(date->date(), QDate(2026, 1, 2));
}

void TestPrompts::qtDialogsSpeakChinese() {
    // Qt's own buttons and dialogs follow the program, whatever the machine's locale
    QVERIFY(installQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
}

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
