#include "core/reports/sheet_reader.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace freight {

namespace {
const QChar kSeparator(0x1f); // between the cells of a kept row

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

bool isBlankRow(const QStringList& cells) {
    for (const QString& c : cells)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

// Keeps the rows: the titles first (see readSheet), then every non-blank row.
struct Collector {
    SheetTable* out;
    int maxRows;
    QStringList knownTitles;
    bool haveHeaders = false;
    bool tooMany = false;
    QList<QPair<QStringList, int>> pending; // rows read while the titles are still looked for

    bool looksLikeTitles(const QStringList& cells) const {
        if (knownTitles.isEmpty())
            return true;
        int known = 0;
        for (const QString& c : cells)
            known += knownTitles.contains(c.trimmed()) ? 1 : 0;
        return known >= 2;
    }
    void takeTitles(QStringList cells) {
        for (QString& c : cells)
            c = c.trimmed();
        out->headers = cells;
        haveHeaders = true;
    }
    bool keep(const QStringList& cells, int fileRow) {
        if (out->rowCount() >= maxRows) {
            tooMany = true;
            return false;
        }
        out->addRow(cells, fileRow);
        return true;
    }
    // No row looked like titles: the first one is taken as them after all.
    bool settle() {
        if (haveHeaders || pending.isEmpty())
            return true;
        takeTitles(pending.takeFirst().first);
        const auto rest = pending;
        pending.clear();
        for (const auto& [cells, row] : rest)
            if (!keep(cells, row))
                return false;
        return true;
    }
    bool add(QStringList cells, int fileRow) {
        while (!cells.isEmpty() && cells.constLast().trimmed().isEmpty())
            cells.removeLast();
        if (isBlankRow(cells))
            return true;
        if (!haveHeaders) {
            if (looksLikeTitles(cells)) {
                pending.clear(); // a heading above the titles
                takeTitles(cells);
                return true;
            }
            pending.append({cells, fileRow});
            return pending.size() < 20 || settle();
        }
        return keep(cells, fileRow);
    }
};

// --- CSV ---------------------------------------------------------------------------------

QString decodeText(const QByteArray& bytes) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    if (!utf8.hasError())
        return text;
    // not UTF-8: the Chinese Windows encoding (GB18030 reads GBK and GB2312 too)
    QStringDecoder gbk("GB18030");
    return gbk.isValid() ? QString(gbk.decode(b)) : text;
}

bool readCsv(const QByteArray& bytes, Collector& c, QString* error) {
    const QString text = decodeText(bytes);
    if (text.contains(QChar(0)))
        return fail(error, QStringLiteral("文件不是表格：含有二进制内容。"));
    // the separator the first line uses most: comma, tab or semicolon
    const QString first = text.left(text.indexOf(QLatin1Char('\n')));
    QChar sep = QLatin1Char(',');
    int best = int(first.count(sep));
    for (QChar s : {QLatin1Char('\t'), QLatin1Char(';')})
        if (first.count(s) > best) {
            sep = s;
            best = int(first.count(s));
        }
    QStringList cells;
    QString cell;
    bool quoted = false;
    int fileRow = 1;
    int rowStart = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == QLatin1Char('\n'))
                    ++fileRow;
                cell += ch;
            }
            continue;
        }
        if (ch == QLatin1Char('"') && cell.isEmpty()) {
            quoted = true;
        } else if (ch == sep) {
            cells << cell;
            cell.clear();
        } else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            cells << cell;
            cell.clear();
            if (!c.add(cells, rowStart))
                return true;
            cells.clear();
            ++fileRow;
            rowStart = fileRow;
        } else {
            cell += ch;
        }
    }
    if (!cell.isEmpty() || !cells.isEmpty()) {
        cells << cell;
        c.add(cells, rowStart);
    }
    return true;
}

// --- XLSX --------------------------------------------------------------------------------

// One member of the workbook's zip, read as XML a piece at a time.
class ZipXml {
public:
    ZipXml(zip_t* z, const QString& name) {
        m_file = zip_fopen(z, name.toUtf8().constData(), 0);
    }
    ~ZipXml() {
        if (m_file)
            zip_fclose(m_file);
    }
    bool isOpen() const { return m_file != nullptr; }
    // The next token; false at the end or on damage (error() tells which).
    bool next() {
        for (;;) {
            m_xml.readNext();
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_eof) {
                char buf[65536];
                const zip_int64_t n = zip_fread(m_file, buf, sizeof buf);
                if (n <= 0)
                    m_eof = true;
                else
                    m_xml.addData(QByteArray(buf, int(n)));
                continue;
            }
            return !m_xml.atEnd() && !m_xml.hasError();
        }
    }
    QXmlStreamReader& xml() { return m_xml; }
    bool damaged() const { return m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError; }

private:
    zip_file_t* m_file = nullptr;
    QXmlStreamReader m_xml;
    bool m_eof = false;
};

QStringList sharedStrings(zip_t* z) {
    QStringList out;
    ZipXml x(z, QStringLiteral("xl/sharedStrings.xml"));
    if (!x.isOpen())
        return out;
    QString current;
    bool inSi = false, inT = false, inPhonetic = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (r.name() == QLatin1String("rPh")) {
                inPhonetic = true; // the reading aid of East Asian text is not part of it
            } else if (r.name() == QLatin1String("t") && inSi && !inPhonetic) {
                inT = true;
            }
        } else if (r.isEndElement()) {
            if (r.name() == QLatin1String("si")) {
                out << current;
                inSi = false;
            } else if (r.name() == QLatin1String("rPh")) {
                inPhonetic = false;
            } else if (r.name() == QLatin1String("t")) {
                inT = false;
            }
        } else if (r.isCharacters() && inT) {
            current += r.text();
        }
    }
    return out;
}

bool isDateFormat(int id, const QString& code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    // a format with day, month or year parts outside quotes and brackets
    QString plain = code;
    plain.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    return plain.contains(QRegularExpression(QStringLiteral("[dDyY]|[mM].*[dDyY]|[dDyY].*[mM]")));
}

// For each cell style (the "s" of a cell), whether it shows a date.
QList<bool> dateStyles(zip_t* z) {
    QList<bool> out;
    ZipXml x(z, QStringLiteral("xl/styles.xml"));
    if (!x.isOpen())
        return out;
    QHash<int, QString> custom;
    bool inCellXfs = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("numFmt"))
                custom.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                              r.attributes().value(QLatin1String("formatCode")).toString());
            else if (r.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (r.name() == QLatin1String("xf") && inCellXfs) {
                const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
                out << isDateFormat(id, custom.value(id));
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return out;
}

// The worksheet of the workbook's first sheet.
QString firstSheet(zip_t* z) {
    QString rid;
    {
        ZipXml x(z, QStringLiteral("xl/workbook.xml"));
        while (x.isOpen() && x.next())
            if (x.xml().isStartElement() && x.xml().name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& a : x.xml().attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                break;
            }
    }
    if (!rid.isEmpty()) {
        ZipXml x(z, QStringLiteral("xl/_rels/workbook.xml.rels"));
        while (x.isOpen() && x.next())
            if (x.xml().isStartElement() && x.xml().name() == QLatin1String("Relationship") &&
                x.xml().attributes().value(QLatin1String("Id")) == rid) {
                QString target = x.xml().attributes().value(QLatin1String("Target")).toString();
                if (target.startsWith(QLatin1Char('/')))
                    return target.mid(1);
                return QStringLiteral("xl/") + target;
            }
    }
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

int columnOf(QStringView ref) {
    int col = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter())
            break;
        col = col * 26 + (ch.toUpper().unicode() - 'A' + 1);
    }
    return col - 1;
}

QString numberText(const QString& v, bool date) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v;
    if (date && d > 0 && d < 2958466) {
        // days since 1899-12-30, the fraction the time of day
        const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(qRound64(d * 86400.0) * 1000));
        return t.time() == QTime(0, 0) ? t.date().toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // as written: no exponent for ordinary numbers, no trailing noise of the binary form
    QString s = QString::number(d, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

bool readXlsx(const QString& path, Collector& c, QString* error) {
    int code = 0;
    std::unique_ptr<zip_t, int (*)(zip_t*)> z(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code), zip_close);
    if (!z)
        return fail(error, QStringLiteral("文件不是 Excel 工作簿（.xlsx），或已损坏。"));
    const QString sheet = firstSheet(z.get());
    const QStringList shared = sharedStrings(z.get());
    const QList<bool> dates = dateStyles(z.get());
    ZipXml x(z.get(), sheet);
    if (!x.isOpen())
        return fail(error, QStringLiteral("工作簿里没有工作表。"));
    QStringList cells;
    QStringList merges; // "B3:B4", listed after the cells
    int fileRow = 0;
    int col = -1;
    QString type, value, inlineText;
    bool date = false, inV = false, inInlineT = false, inRow = false;
    while (x.next()) {
        QXmlStreamReader& r = x.xml();
        if (r.isStartElement()) {
            const QStringView n = r.name();
            if (n == QLatin1String("row")) {
                inRow = true;
                cells.clear();
                const int rn = r.attributes().value(QLatin1String("r")).toInt();
                fileRow = rn > 0 ? rn : fileRow + 1;
            } else if (n == QLatin1String("c") && inRow) {
                const QStringView ref = r.attributes().value(QLatin1String("r"));
                col = ref.isEmpty() ? int(cells.size()) : columnOf(ref);
                type = r.attributes().value(QLatin1String("t")).toString();
                const int style = r.attributes().value(QLatin1String("s")).toInt();
                date = style >= 0 && style < dates.size() && dates[style];
                value.clear();
                inlineText.clear();
            } else if (n == QLatin1String("mergeCell")) {
                merges << r.attributes().value(QLatin1String("ref")).toString();
            } else if (n == QLatin1String("v")) {
                inV = true;
            } else if (n == QLatin1String("t") && type == QLatin1String("inlineStr")) {
                inInlineT = true;
            }
        } else if (r.isCharacters()) {
            if (inV)
                value += r.text();
            else if (inInlineT)
                inlineText += r.text();
        } else if (r.isEndElement()) {
            const QStringView n = r.name();
            if (n == QLatin1String("v")) {
                inV = false;
            } else if (n == QLatin1String("t")) {
                inInlineT = false;
            } else if (n == QLatin1String("c") && inRow && col >= 0 && col < 16384) {
                QString text;
                if (type == QLatin1String("s"))
                    text = shared.value(value.toInt());
                else if (type == QLatin1String("inlineStr"))
                    text = inlineText;
                else if (type == QLatin1String("str") || type == QLatin1String("e"))
                    text = value; // a formula's text result, or its error (#N/A …)
                else if (type == QLatin1String("b"))
                    text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                else
                    text = value.isEmpty() ? QString() : numberText(value, date);
                while (cells.size() <= col)
                    cells << QString();
                cells[col] = text;
            } else if (n == QLatin1String("row")) {
                inRow = false;
                if (!c.add(cells, fileRow))
                    return true;
            }
        }
    }
    if (x.damaged())
        return fail(error, QStringLiteral("工作表已损坏：%1").arg(x.xml().errorString()));
    c.settle();
    static const QRegularExpression range(QStringLiteral("^([A-Z]+)(\\d+):([A-Z]+)(\\d+)$"));
    for (const QString& m : std::as_const(merges)) {
        const QRegularExpressionMatch r = range.match(m.toUpper());
        if (r.hasMatch())
            c.out->spreadMerged(r.captured(2).toInt(), columnOf(r.captured(1)) + 1, r.captured(4).toInt(),
                                columnOf(r.captured(3)) + 1);
    }
    return true;
}

} // namespace

QStringList SheetTable::row(int r) const {
    return r >= 0 && r < m_rows.size() ? m_rows.at(r).split(kSeparator) : QStringList();
}

void SheetTable::addRow(const QStringList& cells, int fileRow) {
    QStringList clean = cells;
    for (QString& c : clean)
        c.replace(kSeparator, QLatin1Char(' '));
    m_rows << clean.join(kSeparator);
    m_fileRows << fileRow;
}

void SheetTable::spreadMerged(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    const int top = int(m_fileRows.indexOf(firstRow));
    if (top < 0 || firstColumn < 1 || lastColumn < firstColumn || lastRow < firstRow)
        return;
    const QString value = row(top).value(firstColumn - 1);
    for (int i = top; i < m_rows.size() && m_fileRows.at(i) <= lastRow; ++i) {
        QStringList cells = row(i);
        while (cells.size() < lastColumn)
            cells << QString();
        for (int c = firstColumn - 1; c < lastColumn; ++c)
            cells[c] = value;
        m_rows[i] = cells.join(kSeparator);
    }
}

void SheetTable::clear() {
    headers.clear();
    m_rows.clear();
    m_fileRows.clear();
}

bool readSheet(const QString& path, SheetTable* out, QString* error, int maxRows, const QStringList& knownTitles) {
    out->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("文件 %1 打不开：%2").arg(path, f.errorString()));
    if (f.size() == 0)
        return fail(error, QStringLiteral("文件是空的。"));
    const QByteArray head = f.peek(8);
    Collector c{out, maxRows, knownTitles};
    bool ok = false;
    if (head.startsWith("PK\x03\x04")) {
        f.close();
        ok = readXlsx(path, c, error);
    } else if (head.startsWith("\xD0\xCF\x11\xE0")) {
        return fail(error, QStringLiteral("这是旧的 Excel 97-2003 格式（.xls），请在 Excel 中另存为 .xlsx 或 .csv 再导入。"));
    } else {
        ok = readCsv(f.readAll(), c, error);
    }
    if (!ok)
        return false;
    c.settle();
    if (c.tooMany) {
        out->clear();
        return fail(error, QStringLiteral("文件超过 %1 行，请分成几个文件导入。").arg(maxRows));
    }
    if (out->headers.isEmpty())
        return fail(error, QStringLiteral("文件里没有内容。"));
    return true;
}

} // namespace freight
