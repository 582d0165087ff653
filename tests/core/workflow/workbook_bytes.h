#pragma once

// Workbooks built byte by byte (a zip of XML parts, deflated with zlib through Qt), so that a
// test can make them as damaged or as hostile as it likes: sizes the zip states wrongly, parts
// changed after their CRC was taken, anything a spreadsheet program would never write.

#include <QByteArray>
#include <QList>
#include <QString>

namespace freight::test {

inline quint32 crc32(const QByteArray& data) {
    static const QList<quint32> table = [] {
        QList<quint32> t(256);
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[int(i)] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char b : data)
        c = table[int((c ^ quint8(b)) & 0xFF)] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A part of a zip: deflated unless stored, with the size the zip states for it (-1: the true
// one) and, when damaged, its stored bytes changed after the CRC was taken.
struct ZipPart {
    QString name;
    QByteArray data;
    bool deflate = true;
    qint64 statedSize = -1;
    bool damaged = false;
};

inline QByteArray zipOf(const QList<ZipPart>& parts) {
    QByteArray out, directory;
    auto le16 = [](QByteArray& b, quint32 v) {
        b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    };
    auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    for (const ZipPart& p : parts) {
        const QByteArray name = p.name.toUtf8();
        QByteArray body = p.data;
        if (p.deflate) {
            const QByteArray z = qCompress(p.data, 6); // 4 bytes of length, then a zlib stream
            body = z.mid(6, z.size() - 6 - 4);         // the raw deflate inside it
        }
        const quint32 crc = crc32(p.data);
        if (p.damaged)
            body[body.size() / 2] = char(body[body.size() / 2] ^ 0x55);
        const quint32 size = quint32(p.statedSize >= 0 ? p.statedSize : p.data.size());
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray& b, bool central) {
            le32(b, central ? 0x02014b50 : 0x04034b50);
            if (central)
                le16(b, 20);
            le16(b, 20);
            le16(b, 0x0800); // names in UTF-8
            le16(b, p.deflate ? 8 : 0);
            le16(b, 0);
            le16(b, 0x21);
            le32(b, crc);
            le32(b, quint32(body.size()));
            le32(b, size);
            le16(b, quint32(name.size()));
            le16(b, 0);
            if (central) {
                le16(b, 0);
                le16(b, 0);
                le16(b, 0);
                le32(b, 0);
                le32(b, offset);
            }
            b.append(name);
        };
        header(out, false);
        out.append(body);
        header(directory, true);
    }
    const quint32 at = quint32(out.size());
    out.append(directory);
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint32(parts.size()));
    le16(out, quint32(parts.size()));
    le32(out, quint32(directory.size()));
    le32(out, at);
    le16(out, 0);
    return out;
}

inline QByteArray sheetXml(const QByteArray& rows, const QByteArray& after = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData>" + after + "</worksheet>";
}

inline QByteArray sharedXml(const QList<QByteArray>& texts) {
    QByteArray x = "<?xml version=\"1.0\"?><sst "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const QByteArray& t : texts)
        x += "<si><t>" + t + "</t></si>";
    return x + "</sst>";
}

// The titles row: 发货人 and 收货人, then more columns up to `columns`.
inline QByteArray titleRow(int columns) {
    QByteArray r = "<row r=\"1\">";
    for (int c = 0; c < columns; ++c)
        r += "<c t=\"inlineStr\"><is><t>" +
             (c == 0   ? QByteArray("发货人")
              : c == 1 ? QByteArray("收货人")
                       : "列" + QByteArray::number(c + 1)) +
             "</t></is></c>";
    return r + "</row>";
}

inline QByteArray workbook(const QByteArray& sheet, const QByteArray& shared = {}) {
    QList<ZipPart> parts{{"xl/worksheets/sheet1.xml", sheet}};
    if (!shared.isNull())
        parts << ZipPart{"xl/sharedStrings.xml", shared};
    return zipOf(parts);
}

} // namespace freight::test
