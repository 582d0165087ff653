#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace freight {

// A small reader for AVI files whose video stream holds MJPEG or uncompressed (24 or 32 bit)
// frames; enough for the login animation. Anything else reads as no frames.
class AviReader {
public:
    bool open(const QString& path);
    bool load(const QByteArray& data);

    int frameCount() const { return int(m_frames.size()); }
    QSize size() const { return QSize(m_width, m_height); }
    int frameIntervalMs() const { return m_intervalMs; }
    // The decoded frame, or a null image when it cannot be decoded.
    QImage frame(int index) const;

private:
    struct Chunk {
        qsizetype offset;
        qsizetype size;
    };
    bool parseList(qsizetype begin, qsizetype end, int depth);

    QByteArray m_data;
    QList<Chunk> m_frames;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    quint32 m_compression = 0;
    int m_intervalMs = 100;
    bool m_haveFormat = false;
};

// Writes frames as an MJPEG AVI; used to make the program's own animation and test files.
bool writeMjpegAvi(const QString& path, const QList<QImage>& frames, int framesPerSecond);

} // namespace freight
