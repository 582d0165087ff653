/*
 * Builds a non-modal about dialog: a picture read from the program directory, the product name in
 * an enlarged bold font, the program version built into the executable, and the database engine
 * version read from the given Database. The picture sits left of a column of text labels, with a
 * centred OK button below that closes the dialog. Each time the dialog is shown, it is moved to
 * the centre of its screen.
 */
#include "ui/app/about_box.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "freight_version.h"

namespace freight {

TAboutBox::TAboutBox(Database& db, const QString& programDir, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(false);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setFixedSize(96, 96);
    picture->setScaledContents(true);
    // The path is relative to programDir. If the file is missing, the pixmap is null and the label
    // stays blank but keeps its 96×96 size.
    picture->setPixmap(QPixmap(QDir(programDir).filePath(QStringLiteral("程序图片/关于.png"))));

    auto* product = new QLabel(QStringLiteral("《畅驰3000》系列软件"), this);
    product->setObjectName(QStringLiteral("ProductName"));
    QFont big = product->font();
    // Scales the default font, so a 9-point font becomes 12.6 points.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    product->setFont(big);
    auto* title = new QLabel(QStringLiteral("畅驰零担货运管理系统 3.0"), this);
    title->setObjectName(QStringLiteral("Comments"));
    auto* version =
        new QLabel(QStringLiteral("程序版本：%1").arg(QStringLiteral(FREIGHT_VERSION)), this);
    version->setObjectName(QStringLiteral("Version"));
    auto* dbVersion = new QLabel(QStringLiteral("数据库版本：%1").arg(db.engineVersion()), this);
    dbVersion->setObjectName(QStringLiteral("Copyright"));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(title);
    text->addSpacing(8);
    text->addWidget(version);
    text->addWidget(dbVersion);
    text->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addSpacing(16);
    row->addLayout(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addSpacing(12);
    top->addLayout(buttons);
    // Sets the dialog to the layout's size hint and stops the user from resizing it.
    top->setSizeConstraint(QLayout::SetFixedSize); // a fixed-size box
}

void TAboutBox::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // This runs after the base show event, so the size is final. The dialog is centred on the
    // screen it is on; if it has no screen, it stays where it was.
    if (QScreen* s = screen())
        move(s->geometry().center() - rect().center());
}

} // namespace freight
