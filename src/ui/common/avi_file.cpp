/*
 * Reads a RIFF AVI into memory and records where each video-frame chunk lies, decoding a frame
 * only when asked; it also writes frames out as an MJPEG AVI. load resets all state and checks the
 * header, then parseList walks the chunk tree recursively, taking the frame interval from avih,
 * the picture format from the first strf and the offset and size of each frame chunk. frame
 * decodes one chunk as JPEG or as raw BGR rows, reading straight out of m_data.
 */
#include "ui/common/avi_file.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

namespace freight {

namespace {

// These readers do no bounds check of their own: each caller first makes sure the bytes read lie
// inside the data.
quint32 u32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
qint32 s32(const QByteArray& d, qsizetype at) {
    return qint32(u32(d, at));
}
quint16 u16(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
bool fourcc(const QByteArray& d, qsizetype at, const char* id) {
    return at + 4 <= d.size() && memcmp(d.constData() + at, id, 4) == 0;
}
constexpr quint32 makeFourcc(const char* id) {
    return quint32(uchar(id[0])) | quint32(uchar(id[1])) << 8 | quint32(uchar(id[2])) << 16 |
           quint32(uchar(id[3])) << 24;
}
constexpr int kMaxFrames = 100000;

} // namespace

// A file that cannot be opened or is too large still passes through load with no data, so the old
// contents are cleared.
bool AviReader::open(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return load({});
    // The animation is small; a file that is not must not fill the memory.
    if (f.size() > 64 * 1024 * 1024)
        return load({});
    return load(f.readAll());
}

bool AviReader::load(const QByteArray& data) {
    m_data = data;
    m_frames.clear();
    m_width = m_height = m_bitCount = 0;
    m_compression = 0;
    m_intervalMs = 100;
    m_haveFormat = false;
    if (data.size() < 12 || !fourcc(data, 0, "RIFF") || !fourcc(data, 8, "AVI ")) {
        m_data.clear();
        return false;
    }
    // The RIFF size counts from byte 8, and end is capped at the real length: a header claiming
    // 1000 bytes in a 600-byte file walks only to 600.
    const qsizetype end = qMin<qsizetype>(data.size(), qsizetype(8) + u32(data, 4));
    // Height may be negative (rows stored top-down), so only zero is refused.
    if (!parseList(12, end, 0) || !m_haveFormat || m_width <= 0 || m_height == 0) {
        m_frames.clear();
        m_data.clear();
        return false;
    }
    return !m_frames.isEmpty();
}

bool AviReader::parseList(qsizetype pos, qsizetype end, int depth) {
    if (depth > 8)
        return false;
    while (pos + 8 <= end) {
        const qsizetype size = u32(m_data, pos + 4);
        const qsizetype body = pos + 8;
        // Comparing size with end - body avoids overflowing body + size on a huge declared size.
        if (size > end - body)
            break; // a truncated file: keep what was read
        if (fourcc(m_data, pos, "LIST") || fourcc(m_data, pos, "RIFF")) {
            // A LIST body opens with its four-byte type, so the children start at body + 4; a
            // failure deeper down fails the whole parse.
            if (size >= 4 && !parseList(body + 4, body + size, depth + 1))
                return false;
        } else if (fourcc(m_data, pos, "avih") && size >= 4) {
            // The first avih field is microseconds per frame: 40000 gives 40 ms; values outside 1
            // ms to 10 s keep the 100 ms default.
            const quint32 us = u32(m_data, body);
            if (us >= 1000 && us <= 10'000'000)
                m_intervalMs = int(us / 1000);
        } else if (fourcc(m_data, pos, "strf") && size >= 40 && !m_haveFormat) {
            // Fields of the bitmap header in the stream format: width at 4, height at 8, bit count
            // at 14, compression at 16; only the first strf is used.
            m_width = s32(m_data, body + 4);
            m_height = s32(m_data, body + 8);
            m_bitCount = u16(m_data, body + 14);
            m_compression = u32(m_data, body + 16);
            m_haveFormat = true;
        } else if (m_data.at(pos + 2) == 'd' &&
                   (m_data.at(pos + 3) == 'c' || m_data.at(pos + 3) == 'b')) {
            // a video frame: "##dc" compressed or "##db" uncompressed
            if (m_frames.size() < kMaxFrames && size > 0)
                m_frames.append({body, size});
        }
        // Chunks are padded to an even length, so a 5-byte chunk is followed by a pad byte and the
        // next chunk starts at body + 6.
        pos = body + size + (size & 1);
    }
    return true;
}

QImage AviReader::frame(int index) const {
    if (index < 0 || index >= m_frames.size())
        return {};
    const Chunk c = m_frames.at(index);
    const QByteArray bytes = QByteArray::fromRawData(m_data.constData() + c.offset, c.size);
    // A chunk starting FF D8 is decoded as JPEG whatever the compression code says.
    const bool jpeg = bytes.size() > 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
    if (m_compression == makeFourcc("MJPG") || m_compression == makeFourcc("mjpg") || jpeg) {
        QImage img;
        img.loadFromData(bytes, "JPG");
        return img;
    }
    // Raw frames are read only when uncompressed (code 0) at 24 or 32 bits.
    if (m_compression != 0 || (m_bitCount != 24 && m_bitCount != 32))
        return {};
    const int w = m_width;
    const int h = qAbs(m_height);
    if (w > 8192 || h > 8192)
        return {};
    const int bpp = m_bitCount / 8;
    // Rows are padded to four bytes: width 10 at 24 bits is 30 bytes, stored as 32.
    const qsizetype stride = (qsizetype(w) * bpp + 3) & ~qsizetype(3);
    if (bytes.size() < stride * h)
        return {};
    QImage img(w, h, QImage::Format_RGB32);
    // A positive height means the file stores the bottom row first.
    const bool bottomUp = m_height > 0;
    for (int y = 0; y < h; ++y) {
        const uchar* src =
            reinterpret_cast<const uchar*>(bytes.constData()) + stride * (bottomUp ? h - 1 - y : y);
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x, src += bpp)
            dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return img;
}

bool writeMjpegAvi(const QString& path, const QList<QImage>& frames, int fps) {
    if (frames.isEmpty() || fps <= 0)
        return false;
    QList<QByteArray> jpegs;
    for (const QImage& f : frames) {
        QByteArray jpg;
        QBuffer buf(&jpg);
        buf.open(QIODevice::WriteOnly);
        // Every frame is encoded before the file is opened, so a frame that fails leaves the path
        // untouched.
        if (!f.save(&buf, "JPG", 85))
            return false;
        jpegs << jpg;
    }
    // The headers take their size from the first frame; other frames are stored at their own size.
    const int w = frames.first().width(), h = frames.first().height();

    auto le32 = [](QByteArray& b, quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    auto le16 = [](QByteArray& b, quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
    };
    auto chunk = [&](const char* id, const QByteArray& body) {
        QByteArray c(id, 4);
        le32(c, quint32(body.size()));
        c += body;
        if (body.size() & 1)
            c += '\0';
        return c;
    };
    auto list = [&](const char* type, const QByteArray& body) {
        QByteArray c("LIST", 4);
        le32(c, quint32(body.size() + 4));
        c += QByteArray(type, 4);
        c += body;
        return c;
    };

    quint32 maxFrame = 0;
    for (const QByteArray& j : jpegs)
        maxFrame = qMax(maxFrame, quint32(j.size()));

    QByteArray avih;
    // At 25 fps, 1000000 / 25 gives 40000 microseconds per frame.
    le32(avih, 1000000 / quint32(fps));  // microseconds per frame
    le32(avih, maxFrame * quint32(fps)); // max bytes per second
    le32(avih, 0);                       // padding granularity
    le32(avih, 0x10);                    // flags: has index
    le32(avih, quint32(jpegs.size()));   // total frames
    le32(avih, 0);                       // initial frames
    le32(avih, 1);                       // streams
    le32(avih, maxFrame);                // suggested buffer size
    le32(avih, quint32(w));
    le32(avih, quint32(h));
    for (int i = 0; i < 4; ++i)
        le32(avih, 0);

    QByteArray strh("vids", 4);
    strh += QByteArray("MJPG", 4);
    le32(strh, 0);                     // flags
    le16(strh, 0);                     // priority
    le16(strh, 0);                     // language
    le32(strh, 0);                     // initial frames
    le32(strh, 1);                     // scale
    le32(strh, quint32(fps));          // rate
    le32(strh, 0);                     // start
    le32(strh, quint32(jpegs.size())); // length
    le32(strh, maxFrame);              // suggested buffer size
    le32(strh, 0xFFFFFFFF);            // quality
    le32(strh, 0);                     // sample size
    le16(strh, 0);
    le16(strh, 0);
    le16(strh, quint16(w));
    le16(strh, quint16(h));

    QByteArray strf;
    le32(strf, 40);
    le32(strf, quint32(w));
    le32(strf, quint32(h));
    le16(strf, 1);
    le16(strf, 24);
    strf += QByteArray("MJPG", 4);
    le32(strf, quint32(w * h * 3));
    for (int i = 0; i < 4; ++i)
        le32(strf, 0);

    const QByteArray hdrl =
        chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf));
    QByteArray movi;
    QByteArray idx;
    for (const QByteArray& j : jpegs) {
        le32(idx, makeFourcc("00dc"));
        le32(idx, 0x10); // key frame
        // Index offsets count from the movi list's type code, whose four bytes precede the first
        // chunk: the first frame is at 4, the next at 4 + 8 + its padded size.
        le32(idx, quint32(movi.size() + 4));
        le32(idx, quint32(j.size()));
        movi += chunk("00dc", j);
    }
    const QByteArray body =
        QByteArray("AVI ", 4) + list("hdrl", hdrl) + list("movi", movi) + chunk("idx1", idx);
    QByteArray file("RIFF", 4);
    le32(file, quint32(body.size()));
    file += body;

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    return out.write(file) == file.size();
}

} // namespace freight
