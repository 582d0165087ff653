/*
 * Tests the AVI reader and the animation label against several inputs: files written by
 * writeMjpegAvi, a hand-built uncompressed AVI, damaged byte arrays and the program's own
 * Login.avi. AviReader is filled either from a path with open() or from memory with load(). After
 * that, frameCount(), size(), frameIntervalMs() and frame(i) describe it. An index outside 0 to
 * frameCount()-1, or any index after a failed load, gives a null image. AnimationLabel::play takes
 * a path and a last frame index and loops over those frames until stop().
 */
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "support/ui_support.h"
#include "ui/common/animation_label.h"
#include "ui/common/avi_file.h"

using namespace freight;

namespace {

// Each frame is one flat colour whose hue moves 29 degrees a frame and wraps at 360, so
// neighbouring frames differ clearly; frame 13, for example, gets hue 377 % 360 = 17.
QList<QImage> colouredFrames(int n) {
    QList<QImage> frames;
    for (int i = 0; i < n; ++i) {
        QImage img(32, 24, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 29) % 360, 255, 255));
        frames << img;
    }
    return frames;
}

// A hand-made uncompressed 24-bit AVI of one 2 x 2 frame, stored bottom-up as AVI does.
QByteArray uncompressedAvi() {
    // RIFF stores every size as four little-endian bytes, whatever the host byte order.
    auto le32 = [](QByteArray& b, quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    // A chunk is its four-letter id, its body size, then the body, plus one zero byte when the
    // size is odd so the next chunk starts on an even offset; that padding byte is not counted in
    // the size.
    auto chunk = [&](const char* id, const QByteArray& body) {
        QByteArray c(id, 4);
        le32(c, quint32(body.size()));
        return c + body + (body.size() & 1 ? QByteArray(1, '\0') : QByteArray());
    };
    // A LIST's size covers its four-letter type as well as the body, hence body.size() + 4.
    auto list = [&](const char* type, const QByteArray& body) {
        QByteArray c("LIST", 4);
        le32(c, quint32(body.size() + 4));
        return c + QByteArray(type, 4) + body;
    };
    QByteArray avih;
    // The header gives the frame time in microseconds, and uncompressedFrames expects 200000 to
    // read back as 200 ms.
    le32(avih, 200000); // 200 ms a frame
    avih += QByteArray(52, '\0');
    QByteArray strf;
    le32(strf, 40);
    le32(strf, 2);
    le32(strf, 2);
    strf += QByteArray("\x01\x00\x18\x00", 4); // planes 1, 24 bits
    le32(strf, 0);                             // BI_RGB
    strf += QByteArray(20, '\0');
    // rows padded to 4 bytes; bottom row first: blue, green / then top row: red, white
    QByteArray pixels;
    // Each row is 2 pixels of 3 bytes, 6 bytes, padded with two zeros to 8.
    pixels += QByteArray("\xFF\x00\x00"
                         "\x00\xFF\x00"
                         "\x00\x00",
                         8);
    pixels += QByteArray("\x00\x00\xFF"
                         "\xFF\xFF\xFF"
                         "\x00\x00",
                         8);
    // damagedFilesGiveNoFrames_data relies on this layout: byte 16 is the size field of the hdrl
    // LIST, after RIFF, its size, AVI and LIST at four bytes each.
    const QByteArray body = QByteArray("AVI ", 4) +
                            list("hdrl", chunk("avih", avih) + list("strl", chunk("strf", strf))) +
                            list("movi", chunk("00db", pixels));
    // The RIFF size counts everything after the size field, starting with the AVI form type.
    QByteArray file("RIFF", 4);
    le32(file, quint32(body.size()));
    return file + body;
}

} // namespace

class TestAvi : public QObject {
    Q_OBJECT
private slots:
    void mjpegRoundTrip();
    void uncompressedFrames();
    void damagedFilesGiveNoFrames_data();
    void damagedFilesGiveNoFrames();
    void labelPlaysUpToLastFrame();
    void labelStaysEmptyWithoutFile();
    void programAnimationIsReadable();
};

void TestAvi::mjpegRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.avi");
    // With a rate of 10 the reader is expected to report 100 ms a frame.
    QVERIFY(writeMjpegAvi(path, colouredFrames(5), 10));
    AviReader r;
    QVERIFY(r.open(path));
    QCOMPARE(r.frameCount(), 5);
    QCOMPARE(r.size(), QSize(32, 24));
    QCOMPARE(r.frameIntervalMs(), 100);
    for (int i = 0; i < 5; ++i) {
        const QImage f = r.frame(i);
        QCOMPARE(f.size(), QSize(32, 24));
        const QColor want = QColor::fromHsv((i * 29) % 360, 255, 255);
        const QColor got = f.pixelColor(16, 12);
        // MJPEG is lossy, so each channel of the centre pixel only has to come within 24 of the
        // flat colour that was written.
        QVERIFY2(qAbs(got.red() - want.red()) < 24 && qAbs(got.green() - want.green()) < 24 &&
                     qAbs(got.blue() - want.blue()) < 24,
                 qPrintable(QString("frame %1").arg(i)));
    }
    // An index one past the end and an index below zero both give null images rather than failing.
    QVERIFY(r.frame(5).isNull());
    QVERIFY(r.frame(-1).isNull());
}

void TestAvi::uncompressedFrames() {
    AviReader r;
    QVERIFY(r.load(uncompressedAvi()));
    QCOMPARE(r.frameCount(), 1);
    QCOMPARE(r.frameIntervalMs(), 200);
    const QImage f = r.frame(0);
    QCOMPARE(f.size(), QSize(2, 2));
    // The file stores the bottom row first, so reading it back top-down puts red and white in row
    // 0 and blue and green in row 1.
    QCOMPARE(f.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(f.pixelColor(1, 0), QColor(Qt::white));
    QCOMPARE(f.pixelColor(0, 1), QColor(Qt::blue));
    QCOMPARE(f.pixelColor(1, 1), QColor(Qt::green));
}

void TestAvi::damagedFilesGiveNoFrames_data() {
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = uncompressedAvi();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not RIFF") << QByteArray("hello world, no avi here");
    QTest::newRow("RIFF WAVE") << QByteArray("RIFF\x04\x00\x00\x00WAVE", 12);
    QTest::newRow("cut in the header") << good.left(60);
    QByteArray huge = good;
    // Offset 16 is the hdrl LIST size, so this list claims far more bytes than the file holds, and
    // the reader must reject it rather than read past the end.
    qToLittleEndian<quint32>(0xFFFFFFF0u, huge.data() + 16); // a list claiming 4 GB
    QTest::newRow("lying size") << huge;
    QByteArray noFormat = good;
    // Renaming the format chunk keeps the RIFF structure whole but removes the frame size and bit
    // depth, and the load must then fail.
    noFormat.replace("strf", "junk");
    QTest::newRow("no format") << noFormat;
}

void TestAvi::damagedFilesGiveNoFrames() {
    QFETCH(QByteArray, data);
    AviReader r;
    // Every damaged input must make load fail and leave the reader empty, so frame(0) is null too.
    QVERIFY(!r.load(data));
    QCOMPARE(r.frameCount(), 0);
    QVERIFY(r.frame(0).isNull());
}

void TestAvi::labelPlaysUpToLastFrame() {
    QTemporaryDir dir;
    const QString path = dir.filePath("login.avi");
    // Fourteen frames are written, but play is told to stop at index 10, so frames 11 to 13 are
    // never shown; at a rate of 50 a loop is short next to the 5 s waits below.
    QVERIFY(writeMjpegAvi(path, colouredFrames(14), 50));
    AnimationLabel label;
    QVERIFY(label.play(path, 10));
    QCOMPARE(label.frameCount(), 11); // frames 0 to 10
    QVERIFY(label.isPlaying());
    QVERIFY(!label.pixmap().isNull());
    // it loops: after frame 10 comes frame 0
    QTRY_COMPARE_WITH_TIMEOUT(label.currentFrame(), 10, 5000);
    // Waiting first for frame 10 and then for frame 0 proves the label wraps around instead of
    // halting on its last frame.
    QTRY_COMPARE_WITH_TIMEOUT(label.currentFrame(), 0, 5000);
    label.stop();
    QVERIFY(!label.isPlaying());
}

void TestAvi::labelStaysEmptyWithoutFile() {
    QTemporaryDir dir;
    AnimationLabel label;
    // A missing file and a file that starts like RIFF but holds garbage must both make play fail
    // and leave no picture.
    QVERIFY(!label.play(dir.filePath("missing.avi"), 10));
    QVERIFY(label.pixmap().isNull());
    QFile junk(dir.filePath("junk.avi"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF....AVI garbage");
    junk.close();
    QVERIFY(!label.play(junk.fileName(), 10));
    QVERIFY(label.pixmap().isNull());
    QVERIFY(!label.isPlaying());
}

void TestAvi::programAnimationIsReadable() {
    AviReader r;
    // The real Login.avi in the built program folder must decode at least as far as frame 10.
    QVERIFY(r.open(QDir(test::builtProgramDir()).filePath("Login.avi")));
    QVERIFY(r.frameCount() > 10);
    QVERIFY(!r.frame(10).isNull());
}

QTEST_MAIN(TestAvi)
#include "tst_avi.moc"
