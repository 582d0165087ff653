// Draws the pictures and the login animation that ship in the program folder.
// Usage: freight_make_assets PROGRAM_DIR
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/app/commands.h"
#include "ui/app/navigation_map.h"
#include "ui/common/avi_file.h"

using namespace freight;

namespace {

// Sizes are set in pixels, so text keeps the same size on every image whatever the screen.
QFont cjk(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Draws in local units: the cargo box covers 0..150 by 0..70, the cab reaches x=205, and the
// wheels, with radius 13 at y=78, reach y=91. At scale 0.42 the truck is about 86 by 38 px. The
// painter state is saved and restored so the caller's pen, brush and transform come back.
void drawTruck(QPainter& p, QPointF at, qreal scale, QColor body) {
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0, 0, 150, 70), 4, 4); // cargo box
    p.setBrush(QColor(230, 90, 40));
    QPainterPath cab;
    cab.moveTo(150, 20);
    cab.lineTo(185, 20);
    cab.lineTo(205, 45);
    cab.lineTo(205, 70);
    cab.lineTo(150, 70);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(180, 220, 250));
    p.drawRect(QRectF(160, 26, 22, 18)); // window
    p.setBrush(QColor(30, 30, 30));
    // Dark tyres are drawn first, then smaller grey hubs on the same centres.
    for (qreal x : {30.0, 110.0, 180.0})
        p.drawEllipse(QPointF(x, 78), 13, 13);
    p.setBrush(QColor(200, 200, 200));
    for (qreal x : {30.0, 110.0, 180.0})
        p.drawEllipse(QPointF(x, 78), 5, 5);
    p.setPen(Qt::white);
    p.setFont(cjk(22, true));
    // The name is centred on the cargo box and scales with it.
    p.drawText(QRectF(0, 0, 150, 70), Qt::AlignCenter, QStringLiteral("畅驰物流"));
    p.restore();
}

QImage background() {
    QImage img(1024, 700, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 700);
    // Stops 0.55 and 0.56 make an almost hard edge at 0.55 × 700 = 385 px, the same y as the
    // road's far end, so sky meets grass at the horizon.
    sky.setColorAt(0, QColor(60, 120, 190));
    sky.setColorAt(0.55, QColor(170, 210, 240));
    sky.setColorAt(0.56, QColor(110, 160, 90));
    sky.setColorAt(1, QColor(70, 120, 60));
    p.fillRect(img.rect(), sky);
    // a road running to the horizon
    QPainterPath road;
    // A trapezoid from the bottom edge narrowing to a 50 px strip at y=385.
    road.moveTo(300, 700);
    road.lineTo(600, 385);
    road.lineTo(650, 385);
    road.lineTo(1024, 640);
    road.lineTo(1024, 700);
    road.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 95));
    p.drawPath(road);
    p.setPen(QPen(QColor(250, 240, 180), 4, Qt::DashLine));
    p.drawLine(QPointF(640, 700), QPointF(625, 385));
    // At scale 1.3 the truck is about 267 px wide, placed on the right-hand part of the road.
    drawTruck(p, QPointF(700, 470), 1.3, QColor(30, 110, 200));
    p.setPen(QColor(255, 255, 255));
    // the left part stays plain: the map lays its category column over it
    p.setFont(cjk(36, true));
    p.drawText(QRect(320, 50, 680, 56), Qt::AlignCenter,
               QStringLiteral("畅驰零担货运管理系统 3.0"));
    p.setFont(cjk(18));
    p.drawText(QRect(320, 108, 680, 36), Qt::AlignCenter,
               QStringLiteral("收货 · 托运单处理 · 起运 · 到达 —— 一票货物的全程"));
    return img;
}

QImage categoryPicture(const QString& category) {
    // Matches the navigation map: a 60 px heading, then five areas of 72 px.
    QImage img(220, 60 + 5 * 72 + 20, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 220, 0);
    g.setColorAt(0, QColor(20, 70, 140));
    g.setColorAt(1, QColor(40, 100, 170));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    p.setFont(cjk(24, true));
    p.drawText(QRect(0, 8, 220, 44), Qt::AlignCenter, category);
    // Each slot is 64 px high inside a 72 px step. A slot with no command from areaCommand is
    // drawn faint and left without number or caption.
    for (int i = 0; i < 5; ++i) {
        const QRect r(10, 60 + i * 72, 200, 64);
        const auto c = TF_guide::areaCommand(category, i);
        p.setPen(QPen(QColor(255, 255, 255, c ? 200 : 60), 1));
        p.setBrush(c ? QColor(250, 250, 255) : QColor(255, 255, 255, 25));
        p.drawRoundedRect(r, 8, 8);
        if (!c)
            continue;
        p.setBrush(QColor(230, 90, 40));
        p.setPen(Qt::NoPen);
        // The 30 px badge sits 17 px from the top of the 64 px slot, so 17 + 30 + 17 centres it
        // vertically.
        p.drawEllipse(QRect(r.left() + 10, r.top() + 17, 30, 30));
        p.setPen(Qt::white);
        p.setFont(cjk(16, true));
        p.drawText(QRect(r.left() + 10, r.top() + 17, 30, 30), Qt::AlignCenter,
                   QString::number(i + 1));
        p.setPen(QColor(20, 50, 100));
        p.setFont(cjk(19, true));
        p.drawText(r.adjusted(50, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, commandCaption(*c));
    }
    return img;
}

// The icon shows only the first character of the category on a gradient tile of the given colour.
QImage icon(const QString& category, QColor color) {
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, color.lighter(140));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.setPen(QPen(color.darker(150), 2));
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
    p.setPen(Qt::white);
    p.setFont(cjk(30, true));
    p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, category.left(1));
    return img;
}

QImage closeIcon() {
    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 50, 40));
    p.setPen(QPen(QColor(120, 20, 20), 2));
    p.drawEllipse(QRectF(3, 3, 42, 42));
    // A round cap keeps the ends of the white cross soft at 5 px width.
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(32, 32));
    p.drawLine(QPointF(32, 16), QPointF(16, 32));
    return img;
}

QImage splash() {
    QImage img(399, 300, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 300);
    g.setColorAt(0, QColor(20, 70, 140));
    g.setColorAt(1, QColor(10, 30, 70));
    p.fillRect(img.rect(), g);
    drawTruck(p, QPointF(100, 150), 0.95, QColor(30, 110, 200));
    p.setPen(Qt::white);
    p.setFont(cjk(26, true));
    p.drawText(QRect(0, 30, 399, 40), Qt::AlignCenter, QStringLiteral("畅驰零担货运管理系统"));
    p.setFont(cjk(16));
    p.drawText(QRect(0, 72, 399, 30), Qt::AlignCenter,
               QStringLiteral("《畅驰3000》系列软件  版本 3.0"));
    p.setFont(cjk(13));
    p.setPen(QColor(200, 210, 230));
    p.drawText(QRect(0, 262, 399, 24), Qt::AlignCenter, QStringLiteral("正在启动，请稍候……"));
    return img;
}

QImage aboutPicture() {
    QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 70, 140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 92, 92), 16, 16);
    drawTruck(p, QPointF(8, 30), 0.38, QColor(60, 150, 230));
    p.setPen(Qt::white);
    p.setFont(cjk(16, true));
    p.drawText(QRect(0, 62, 96, 28), Qt::AlignCenter, QStringLiteral("畅驰"));
    return img;
}

// Twelve frames: the truck moves 14 px per frame, from x = -60 to -60 + 11 × 14 = 94. The dash
// line starts 6 px further left each frame, so the road markings shift as well.
QList<QImage> loginFrames() {
    QList<QImage> frames;
    for (int i = 0; i < 12; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 120);
        g.setColorAt(0, QColor(170, 210, 240));
        g.setColorAt(0.7, QColor(220, 235, 245));
        g.setColorAt(0.71, QColor(90, 90, 95));
        g.setColorAt(1, QColor(90, 90, 95));
        p.fillRect(img.rect(), g);
        p.setPen(QPen(QColor(250, 240, 180), 3, Qt::DashLine));
        p.drawLine(QPointF(-i * 6, 104), QPointF(170, 104));
        drawTruck(p, QPointF(-60 + i * 14, 52), 0.42, QColor(30, 110, 200));
        frames << img;
    }
    return frames;
}

// Creates the parent folder, such as the 图标 subfolder, before writing. The format follows the file
// suffix, and quality 92 applies where the format uses it.
bool save(const QImage& img, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (img.save(path, nullptr, 92))
        return true;
    qWarning("cannot write %s", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before QGuiApplication is built, so fonts and painting work
    // with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A missing folder argument exits with 2. A failed write exits with 1 after all the others
    // have been tried.
    if (argc < 2) {
        qWarning("usage: freight_make_assets PROGRAM_DIR");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QDir pics(root.filePath(QStringLiteral("程序图片")));
    bool ok = save(background(), pics.filePath(QStringLiteral("零但.jpg")));
    // Colours are taken in the same order as the categories.
    const QList<QColor> colors = {QColor(40, 140, 90),  QColor(30, 110, 200), QColor(200, 140, 30),
                                  QColor(150, 80, 180), QColor(200, 70, 60),  QColor(40, 150, 170)};
    const QStringList cats = TF_guide::categories();
    // ok &= keeps going after a failed write, so every asset is still attempted.
    for (int i = 0; i < cats.size(); ++i) {
        ok &= save(categoryPicture(cats[i]), pics.filePath(cats[i] + QStringLiteral(".jpg")));
        ok &= save(icon(cats[i], colors[i]),
                   pics.filePath(QStringLiteral("图标/%1.png").arg(cats[i])));
    }
    ok &= save(closeIcon(), pics.filePath(QStringLiteral("图标/关闭.png")));
    ok &= save(splash(), pics.filePath(QStringLiteral("启动画面.jpg")));
    ok &= save(aboutPicture(), pics.filePath(QStringLiteral("关于.png")));
    ok &= writeMjpegAvi(root.filePath(QStringLiteral("Login.avi")), loginFrames(), 8);
    return ok ? 0 : 1;
}
