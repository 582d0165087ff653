/*
 * Shows a frameless, application-modal splash window holding a picture from the program folder,
 * scaled to a fixed 399×300. start centres it on its screen, shows it, and closes it after the
 * given time. WA_DeleteOnClose then deletes the window.
 */
#include "ui/app/splash_window.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace freight {

Tfrm_logo::Tfrm_logo(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::SplashScreen) {
    setObjectName(QStringLiteral("frm_logo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(399, 300);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(rect());
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(QDir(programDir).filePath(QStringLiteral("程序图片/启动画面.jpg"))));
}

void Tfrm_logo::start(int milliseconds) {
    if (QScreen* s = screen())
        move(s->geometry().center() - rect().center());
    show();
    QTimer::singleShot(milliseconds, this, &QWidget::close);
}

} // namespace freight
