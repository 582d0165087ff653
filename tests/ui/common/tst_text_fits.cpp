// Texts that must be read whole: the goods grids' titles and cells, and the password dialog's
// words, each checked against the room the toolkit says it needs, and kept as pictures.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/auth/users.h"
#include "core/db/demo_data.h"
#include "core/workflow/road.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/password_dialog.h"
#include "ui/masterdata/goods_window.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The shown columns of the grid whose title or first rows need more room than they have.
QStringList cutColumns(QTableView* grid) {
    QStringList cut;
    QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        int needed = grid->horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < qMin(m->rowCount(), 50); ++r)
            needed = qMax(needed, grid->sizeHintForIndex(m->index(r, c)).width());
        if (grid->columnWidth(c) < needed)
            cut << QStringLiteral("%1 (%2 < %3)").arg(title).arg(grid->columnWidth(c)).arg(needed);
    }
    return cut;
}

// The shown labels whose text does not fit the room they were given.
QStringList cutLabels(QWidget* w) {
    QStringList cut;
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        const bool fits = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                        : l->width() >= l->sizeHint().width() &&
                                              l->height() >= l->sizeHint().height();
        if (!fits)
            cut << l->text();
    }
    return cut;
}

// The note's header as the road tests type it, to 上海.
void fillNoteHeader(QWidget* w) {
    const auto set = [w](const char* name, const QString& text) {
        if (auto* e = w->findChild<QLineEdit*>(name))
            e->setText(text);
        else if (auto* c = w->findChild<QComboBox*>(name))
            c->setCurrentText(text);
    };
    set("edt_Send_name", "京华电子");
    set("edt_Send_tel", "010-64881234");
    set("cbxRece_addr", "上海");
    set("edtRece_name", "周敏");
    set("edt_Rece_tel", "021-63451234");
    set("cbx_Step", "普通");
    set("cbx_Paytype", "现金付");
    set("edt_Rece_unit", "上海市黄浦区南京东路300号");
    set("edt_Tatl_fund", "200");
    set("edt_Befor_fund", "150");
    set("edt_Result_fund", "50");
}

} // namespace

class TestTextFits : public QObject {
    Q_OBJECT
private slots:
    void goodsGrids();
    void passwordDialog();
};

void TestTextFits::goodsGrids() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    {
        TfrmFBSM catalogue(t.db(), t.session(), t.settings());
        catalogue.resize(1000, 700);
        catalogue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&catalogue));
        auto* grid = catalogue.findChild<QTableView*>("GrdGood");
        QVERIFY(grid->model()->rowCount() > 0);
        test::saveShot(&catalogue, "goods-catalogue");
        QTRY_VERIFY2(cutColumns(grid).isEmpty(), qPrintable(cutColumns(grid).join(" | ")));
    }
    TFBSM_SHXX entry(t.db(), t.session(), t.settings());
    entry.resize(1280, 820);
    entry.show();
    QVERIFY(QTest::qWaitForWindowExposed(&entry));
    QTest::mouseClick(entry.toolButton("New_ToolButton"), Qt::LeftButton);
    // a goods line with a long name and numbers of many digits
    const auto type = [&](const char* name, const QString& text) {
        auto* e = entry.findChild<QWidget*>(name);
        QVERIFY2(e, name);
        e->setFocus();
        test::typeText(e, text);
    };
    type("edt_T_goods_name", "进口高档电子元器件（防静电包装）");
    type("cbx_T_unit", "箱");
    type("cbx_T_character", "易碎品");
    type("edt_T_amount", "12345");
    type("edt_T_weight", "2345.5");
    type("edt_Volume", "88.5");
    type("edt_Bjje", "99999.5");
    QTest::mouseClick(entry.findChild<QPushButton*>("btnSaveLine"), Qt::LeftButton);
    auto* lines = entry.findChild<QTableView*>("grdO_Trans_detail");
    QTRY_VERIFY2(lines->model()->rowCount() == 1, qPrintable(ui.prompts().texts().join(" | ")));
    test::saveShot(&entry, "entry-goods-lines");
    QTRY_VERIFY2(cutColumns(lines).isEmpty(), qPrintable(cutColumns(lines).join(" | ")));

    // the note saved and processed: 托运单起运 shows its ticket and the ticket's goods
    fillNoteHeader(&entry);
    QTest::mouseClick(entry.toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(entry.isBrowsing(), qPrintable(ui.prompts().texts().join(" | ")));
    QVERIFY(road::processNote(t.db(), t.session(), 1));
    TFBSM_tydqy dispatch(t.db(), t.session(), t.settings());
    dispatch.resize(1280, 820);
    dispatch.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dispatch));
    QTest::mouseClick(dispatch.toolButton("New_ToolButton"), Qt::LeftButton);
    auto* place = dispatch.findChild<QComboBox*>("cbxRece_addr");
    place->setCurrentIndex(place->findText("上海"));
    auto* tickets = dispatch.findChild<QTableView*>("grdP_Task_ticket");
    auto* goods = dispatch.findChild<QTableView*>("grdp_ticket_goods");
    QTRY_COMPARE(tickets->model()->rowCount(), 1);
    QTRY_COMPARE(goods->model()->rowCount(), 1);
    test::saveShot(&dispatch, "dispatch-goods");
    QTRY_VERIFY2(cutColumns(goods).isEmpty(), qPrintable(cutColumns(goods).join(" | ")));
    QTRY_VERIFY2(cutColumns(tickets).isEmpty(), qPrintable(cutColumns(tickets).join(" | ")));
}

void TestTextFits::passwordDialog() {
    UiHarness ui;
    TestDatabase t;
    for (PasswordDialog::Mode mode : {PasswordDialog::Own, PasswordDialog::Forced}) {
        PasswordDialog d(t.db(), t.session(), mode, "old");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_VERIFY2(cutLabels(&d).isEmpty(), qPrintable(cutLabels(&d).join(" | ")));
        // a refusal that says a lot, under the fields
        d.findChild<QLineEdit*>("edt_NewPass")->setFocus();
        test::typeText(d.findChild<QLineEdit*>("edt_NewPass"), "a");
        test::typeText(d.findChild<QLineEdit*>("edt_NewPass2"), "b");
        QTest::mouseClick(d.findChild<QPushButton*>("btn_OK"), Qt::LeftButton);
        QTRY_VERIFY(d.findChild<QLabel*>("lblMessage")->isVisible());
        test::saveShot(&d, mode == PasswordDialog::Own ? "password-own" : "password-forced");
        QTRY_VERIFY2(cutLabels(&d).isEmpty(), qPrintable(cutLabels(&d).join(" | ")));
    }
}

QTEST_MAIN(TestTextFits)
#include "tst_text_fits.moc"
