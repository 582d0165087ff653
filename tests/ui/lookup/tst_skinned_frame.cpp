/*
 * Checks the skinned frame window with Qt Test. Each slot builds a frame, sizes or shows it, then
 * finds its child widgets by object name and compares their position, visibility or text. Each
 * data-driven slot pairs a _data table with a test body, so every row runs the body once. One row
 * type is a border style with icon flags, the other a point with a size. Resize zones are checked
 * through the static resizeZone without any window, while the caption checks run on a frame after
 * show().
 */
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

#include "support/ui_support.h"
#include "ui/lookup/skinned_frame.h"

using namespace freight;
using Frame = Tfrm_moxNeoForm;

class TestSkinnedFrame : public QObject {
    Q_OBJECT
private slots:
    void captionButtonsPlaced();
    void offeredButtons_data();
    void offeredButtons();
    void resizeZones_data();
    void resizeZones();
    void minimumSize();
    void iconDoubleClickCloses();
    void menuBarShowsTopLevelItems();
};

void TestSkinnedFrame::captionButtonsPlaced() {
    Frame f;
    f.setWindowTitle("货品信息查询");
    f.resize(640, 480);
    f.show();
    // Caption buttons sit right to left, 17 px apart: close at width minus 22, maximise at minus
    // 39, minimise at minus 56, which is 618, 601 and 584 for a 640 px frame.
    QCOMPARE(f.findChild<QLabel*>("ImageClose")->x(), 640 - 22);
    QCOMPARE(f.findChild<QLabel*>("ImageMax")->x(), 640 - 39);
    QCOMPARE(f.findChild<QLabel*>("ImageMin")->x(), 640 - 56);
    QCOMPARE(f.findChild<QLabel*>("ImageClose")->y(), 6);
    QCOMPARE(f.findChild<QLabel*>("LabelCaption")->text(), QString("货品信息查询"));
    // The background panel keeps a 10 px margin left, right and bottom and 50 px on top: 640 - 20
    // = 620 wide, 480 - 60 = 420 high.
    QCOMPARE(f.findChild<QWidget*>("PanelBkGnd")->geometry(), QRect(10, 50, 620, 420));
    QCOMPARE(f.findChild<QLabel*>("ImageRightTop")->x(), 640 - 97);
    // ImageNormal stays hidden while the frame has not been maximised.
    QVERIFY(f.findChild<QLabel*>("ImageNormal")->isHidden());
    QCOMPARE(f.findChild<QLabel*>("ImageIcon")->toolTip(), QString("双击关闭"));
}

void TestSkinnedFrame::offeredButtons_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icons");
    QTest::addColumn<QString>("offered"); // c, x, n: close, maximise, minimise
    QTest::addColumn<bool>("resizable");
    // All three icon flags; later rows drop some to show how each flag gates the buttons.
    const int all = Frame::SystemMenu | Frame::Minimize | Frame::Maximize;
    QTest::newRow("sizeable") << int(Frame::BorderStyle::Sizeable) << all << "cxn" << true;
    QTest::newRow("single") << int(Frame::BorderStyle::Single) << all << "cxn" << false;
    // Dialog and tool-window styles offer only close whatever icons are asked for, and only the
    // two sizeable styles are resizable.
    QTest::newRow("dialog") << int(Frame::BorderStyle::Dialog) << all << "c" << false;
    QTest::newRow("sizeable tool window")
        << int(Frame::BorderStyle::SizeableToolWindow) << all << "c" << true;
    QTest::newRow("none") << int(Frame::BorderStyle::None) << all << "" << false;
    // Without SystemMenu no button is offered, even with Maximize set, yet the Sizeable border
    // still resizes.
    QTest::newRow("no system menu")
        << int(Frame::BorderStyle::Sizeable) << int(Frame::Maximize) << "" << true;
    QTest::newRow("no minimise") << int(Frame::BorderStyle::Sizeable)
                                 << int(Frame::SystemMenu | Frame::Maximize) << "cx" << true;
}

void TestSkinnedFrame::offeredButtons() {
    QFETCH(int, style);
    QFETCH(int, icons);
    QFETCH(QString, offered);
    QFETCH(bool, resizable);
    // The offer queries are checked before show() and label visibility after it, so the flags and
    // the laid-out labels must agree.
    Frame f(nullptr, Frame::BorderStyle(style), icons);
    QCOMPARE(f.offersClose(), offered.contains('c'));
    QCOMPARE(f.offersMaximize(), offered.contains('x'));
    QCOMPARE(f.offersMinimize(), offered.contains('n'));
    QCOMPARE(f.isResizable(), resizable);
    f.resize(500, 300);
    f.show();
    QCOMPARE(f.findChild<QLabel*>("ImageClose")->isVisible(), offered.contains('c'));
    QCOMPARE(f.findChild<QLabel*>("ImageMin")->isVisible(), offered.contains('n'));
    // With minimise dropped, maximise keeps its own slot at width minus 39, which is 461 for a 500
    // px frame.
    if (offered == "cx")
        QCOMPARE(f.findChild<QLabel*>("ImageMax")->x(), 500 - 39);
}

void TestSkinnedFrame::resizeZones_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("edges");
    const QSize s(400, 300);
    Q_UNUSED(s);
    // The rows expect bands where x or y up to 4 counts as left or top, and right or bottom where
    // width - x or height - y is at most 4. In 400x300, x = 396 is right and x = 395 is not.
    QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("top-right") << QPoint(397, 1) << int(Qt::TopEdge | Qt::RightEdge);
    QTest::newRow("bottom-right") << QPoint(398, 298) << int(Qt::BottomEdge | Qt::RightEdge);
    QTest::newRow("bottom-left") << QPoint(0, 299) << int(Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("left") << QPoint(4, 150) << int(Qt::LeftEdge);
    QTest::newRow("top") << QPoint(200, 4) << int(Qt::TopEdge);
    QTest::newRow("right") << QPoint(396, 150) << int(Qt::RightEdge);
    QTest::newRow("bottom") << QPoint(200, 296) << int(Qt::BottomEdge);
    // (5,5) lies just past both the left and the top band, so no edge applies.
    QTest::newRow("inside") << QPoint(5, 5) << 0;
    QTest::newRow("edge of band") << QPoint(395, 150) << 0;
}

void TestSkinnedFrame::resizeZones() {
    QFETCH(QPoint, pos);
    QFETCH(int, edges);
    QCOMPARE(int(Frame::resizeZone(pos, QSize(400, 300))), edges);
}

void TestSkinnedFrame::minimumSize() {
    Frame f;
    f.resize(100, 50);
    // A size below 300x200 is raised to that floor.
    QCOMPARE(f.size(), QSize(300, 200));
}

void TestSkinnedFrame::iconDoubleClickCloses() {
    Frame f;
    f.show();
    QVERIFY(f.isVisible());
    // A double-click on the icon label closes the frame, which leaves it hidden.
    QTest::mouseDClick(f.findChild<QLabel*>("ImageIcon"), Qt::LeftButton);
    QVERIFY(!f.isVisible());
}

void TestSkinnedFrame::menuBarShowsTopLevelItems() {
    Frame f;
    QMenuBar menu;
    QMenu* file = menu.addMenu("文件");
    file->addAction("打开");
    menu.addMenu("编辑");
    f.setMainMenu(&menu);
    auto* bar = f.findChild<TMenuBar*>("MenuBar");
    QVERIFY(bar);
    // Only direct children are taken and buttons without text are skipped below, so the captions
    // are one per top-level menu in menu order. The submenu action adds no button.
    const auto buttons = bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList captions;
    for (QToolButton* b : buttons)
        if (!b->text().isEmpty())
            captions << b->text();
    QCOMPARE(captions, QStringList({"文件", "编辑"}));
    f.setMainMenu(&menu); // the same menu: nothing changes
    // Setting the same menu again must not add buttons, so the direct-child count matches the
    // first call.
    QCOMPARE(bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly).size(),
             buttons.size());
}

QTEST_MAIN(TestSkinnedFrame)
#include "tst_skinned_frame.moc"
