/*
 * Tests the shipper-list import end to end: each case writes a CSV or xlsx file into a temporary
 * directory, reads it with readSheet, matches its column titles with guessMapping, checks every
 * row into a plan with check, and writes the plan's good notes with write into a freshly seeded
 * test database. import bundles those four steps and returns the output of each, so a case can
 * assert on the read, the plan or the stored rows. write must follow check on the same table and
 * mapping, since it takes the plan check produced, and a plan keeps the id of each note it has
 * saved, so writing it again adds only what is missing. Other cases call the consignment save
 * directly to show it refuses what the import refuses, build refused workbooks whose read must
 * fail within a memory budget, and stop a write part way.
 */
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/reports/sheet_reader.h"
#include "core/reports/xlsx_export.h"
#include "core/text/decimal.h"
#include "core/workflow/consignment.h"
#include "core/workflow/note_import.h"
#include "core/workflow/workbook_bytes.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;
using namespace freight::test;

namespace {

// Seventeen titles, in the order the test rows give their cells; most rows fill only the first
// sixteen, and cases that append a seventeenth cell (as b + ",2026-12-04") fill the expected
// receipt date.
const QString kTitles = "客户单号,发货人,发货人电话,收货地,收货人,收货人电话,收货详址,托运日期,"
                        "总运费,预收运费,货品名称,单位,货品属性,数量,重量,体积,预计收货日期";

// A shipper's list: two rows make one note, one row another, and a third note's row is bad.
QString shipment(const QStringList& rows) {
    // The last row ends in a newline like the others.
    return kTitles + "\n" + rows.join("\n") + "\n";
}

// Writes the bytes under the given name in dir and returns the full path; the file goes when the
// QTemporaryDir is destroyed, so each test keeps dir alive until its read is over.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The output of each import stage. When readSheet refuses the file only table and readError are
// filled, and plan and result keep their default values.
struct Imported {
    noteimport::Plan plan;
    noteimport::Result result;
    SheetTable table;
    QString readError;
};

// Runs the import the way a user would, with the same 200000 and known titles every read in these
// tests passes. The sending place 北京 and user 导入员 are what notesAsIfTypedByHand finds stored as
// Send_addr and Add_name.
Imported import(TestDatabase& t, const QString& path) {
    Imported out;
    if (!readSheet(path, &out.table, &out.readError, 200000, noteimport::knownTitles()))
        return out;
    const noteimport::Mapping m = noteimport::guessMapping(out.table.headers, nullptr);
    out.plan = noteimport::check(t.db(), out.table, m);
    // write takes the plan check made from this same table and mapping; after writing, each saved
    // note in the plan carries its id, which later writes of the same plan rely on to skip it.
    out.result = noteimport::write(t.db(), t.session(), out.table, m, out.plan, "北京", "导入员");
    return out;
}

// The process's peak memory (VmHWM), which writing 5 to clear_refs sets back to what it holds now.
qint64 peakKb(const char* key = "VmHWM:") {
    // Returns the kilobytes on the /proc/self/status line starting with key, or -1 when the file
    // cannot be opened or no line has that key. For "VmRSS:   51234 kB" it skips the key, trims
    // the spaces and keeps the text before the next space, giving 51234.
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Files a shipper would never send: each one stands for a way to take the program's memory or
// time, or for a damaged part that used to read as empty cells.
QList<QPair<QString, std::function<QByteArray()>>> hostileFiles() {
    // Each entry pairs a file name with a builder, so a test builds only the file it names rather
    // than all of them, several of which run to tens of megabytes. hostileFilesRefused_data lists
    // the refusal expected for each name.
    QList<QPair<QString, std::function<QByteArray()>>> files;
    // A single 4,000,000-character shared string used by 16,384 cells; it is refused by the 1 MB
    // limit on one piece of xl/sharedStrings.xml rather than by any limit on cells.
    files.append({"one text of 4 million characters in 16,384 cells.xlsx", [] {
                      QByteArray cells = titleRow(2) + "<row r=\"2\">";
                      for (int c = 0; c < 16384; ++c)
                          cells += "<c t=\"s\"><v>0</v></c>";
                      return workbook(sheetXml(cells + "</row>"),
                                      sharedXml({QByteArray(4000000, 'x')}));
                  }});
    // One shared string of 40,000 characters, past the 32,767 a cell may hold.
    files.append({"a shared text of 40,000 characters.xlsx", [] {
                      return workbook(
                          sheetXml(titleRow(2) + "<row r=\"2\"><c t=\"s\"><v>0</v></c></row>"),
                          sharedXml({QByteArray(40000, 'x')}));
                  }});
    // Each text is exactly 32,767 characters, so no cell is too long; the row is refused for its
    // 300 cells running past column IV, the 256th.
    files.append({"one text of 32,767 characters in 300 columns.xlsx", [] {
                      QByteArray cells = titleRow(2) + "<row r=\"2\">";
                      for (int c = 0; c < 300; ++c)
                          cells += "<c t=\"s\"><v>0</v></c>";
                      return workbook(sheetXml(cells + "</row>"),
                                      sharedXml({QByteArray(32767, 'x')}));
                  }});
    // 100 rows of 200 cells of 32,000 characters: 640,000,000 characters in all, past the
    // 67,108,864 the file's text may total, though every cell is within its own limit.
    files.append({"one text of 32,000 characters in every cell of 100 rows.xlsx", [] {
                      QByteArray cells = titleRow(200);
                      for (int r = 2; r < 102; ++r) {
                          cells += "<row r=\"" + QByteArray::number(r) + "\">";
                          for (int c = 0; c < 200; ++c)
                              cells += "<c t=\"s\"><v>0</v></c>";
                          cells += "</row>";
                      }
                      return workbook(sheetXml(cells), sharedXml({QByteArray(32000, 'x')}));
                  }});
    // A2:XFD200001 spans 200,000 rows by 16,384 columns, about 3.3 billion cells to fill, far past
    // the 4,000,000 a merge may fill.
    files.append(
        {"one merge over 200,000 rows and every column.xlsx", [] {
             QByteArray cells = titleRow(30);
             for (int r = 2; r <= 200001; ++r)
                 cells += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"inlineStr\"><is><t>K" +
                          QByteArray::number(r) + "</t></is></c></row>";
             return workbook(sheetXml(
                 cells, "<mergeCells count=\"1\"><mergeCell ref=\"A2:XFD200001\"/></mergeCells>"));
         }});
    // A2:P5001 is 5,000 rows by 16 columns, 80,000 cells, under the fill limit of 4,000,000; but
    // the 30,000-character text copied into each would make 2,400,000,000 characters, so the
    // refusal is the text total after filling.
    files.append(
        {"a long text merged over 5,000 rows.xlsx", [] {
             QByteArray cells = titleRow(16) + "<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                QByteArray(30000, 'x') + "</t></is></c></row>";
             for (int r = 3; r <= 5001; ++r)
                 cells += "<row r=\"" + QByteArray::number(r) +
                          "\"><c t=\"inlineStr\"><is><t>K</t></is></c></row>";
             return workbook(sheetXml(
                 cells, "<mergeCells count=\"1\"><mergeCell ref=\"A2:P5001\"/></mergeCells>"));
         }});
    // Rows 2 to 150,001 each get a C:D merge: 150,000 ranges against a limit of 100,000.
    files.append({"150,000 merged ranges.xlsx", [] {
                      QByteArray merges = "<mergeCells>";
                      for (int r = 2; r < 150002; ++r)
                          merges += "<mergeCell ref=\"C" + QByteArray::number(r) + ":D" +
                                    QByteArray::number(r) + "\"/>";
                      return workbook(sheetXml(titleRow(4), merges + "</mergeCells>"));
                  }});
    // Two real titles and a million more of "T" on the first line, refused at column IV; the
    // reserve only spares the loop from growing the array.
    files.append({"a million column titles.csv", [] {
                      QByteArray titles = "发货人,收货人";
                      titles.reserve(8000000);
                      for (int c = 0; c < 1000000; ++c)
                          titles += ",T";
                      return titles + "\n京华电子,周敏\n";
                  }});
    // A sender of 1,000,000 characters in row 2, column A, past the 32,767 per cell.
    files.append({"a sender of a million characters.csv", [] {
                      return QByteArray("发货人,收货人\n") + QByteArray(1000000, 'x') + ",周敏\n";
                  }});
    // Whole rows are added until the file reaches 60 MiB, past the 50 MB limit on a file.
    files.append({"a CSV file of 60 MB.csv", [] {
                      QByteArray csv = "发货人,收货人\n";
                      const QByteArray row = "京华电子,周敏\n";
                      while (csv.size() < 60 * 1024 * 1024)
                          csv += row;
                      return csv;
                  }});
    // sharedStrings.xml ends inside an element, so it cannot be parsed; the read must fail rather
    // than give the cell an empty value.
    files.append({"a damaged sharedStrings.xml.xlsx", [] {
                      return workbook(
                          sheetXml(titleRow(2) + "<row r=\"2\"><c t=\"s\"><v>0</v></c></row>"),
                          "<?xml version=\"1.0\"?><sst><si><t>京华电子</t></si><si><t>周");
                  }});
    // The cell points at shared string 5, but the list holds only index 0.
    files.append({"a cell naming a shared text there is none of.xlsx", [] {
                      return workbook(
                          sheetXml(titleRow(2) + "<row r=\"2\"><c t=\"s\"><v>5</v></c></row>"),
                          sharedXml({"京华电子"}));
                  }});
    // The shared strings part is built with zipOf's extra options for this case; the read must
    // report it unreadable, with the same message as the damaged part above.
    files.append(
        {"shared texts whose bytes were changed.xlsx", [] {
             return zipOf(
                 {{"xl/worksheets/sheet1.xml",
                   sheetXml(titleRow(2) + "<row r=\"2\"><c t=\"s\"><v>0</v></c></row>")},
                  {"xl/sharedStrings.xml", sharedXml({"京华电子", "周敏"}), false, -1, true}});
         }});
    // The worksheet XML is cut after its first 200 bytes.
    files.append(
        {"a worksheet cut short.xlsx", [] { return workbook(sheetXml(titleRow(2)).left(200)); }});
    // About 60 MiB of styles whose zip entry gives 1,024 bytes as its size; the refusal must come
    // from the size it really inflates to, since the declared one is small.
    files.append({"styles of 60 MB the zip calls 1 KB.xlsx", [] {
                      QByteArray styles = "<?xml version=\"1.0\"?><styleSheet><cellXfs>";
                      styles.reserve(61 * 1024 * 1024);
                      while (styles.size() < 60 * 1024 * 1024)
                          styles += "<xf numFmtId=\"0\"/>";
                      styles += "</cellXfs></styleSheet>";
                      return zipOf({{"xl/worksheets/sheet1.xml", sheetXml(titleRow(2))},
                                    {"xl/styles.xml", styles, true, 1024}});
                  }});
    // The same 60 MiB of styles with an honest size, refused by the same limit.
    files.append({"styles of 60 MB.xlsx", [] {
                      QByteArray styles = "<?xml version=\"1.0\"?><styleSheet><cellXfs>";
                      styles.reserve(61 * 1024 * 1024);
                      while (styles.size() < 60 * 1024 * 1024)
                          styles += "<xf numFmtId=\"0\"/>";
                      styles += "</cellXfs></styleSheet>";
                      return zipOf({{"xl/worksheets/sheet1.xml", sheetXml(titleRow(2))},
                                    {"xl/styles.xml", styles}});
                  }});
    // A 2 MiB comment of '<' characters, past the 1 MB limit on one piece of a part.
    files.append({"a comment of 2 MB.xlsx", [] {
                      return workbook(sheetXml(titleRow(2) + "<!--" +
                                               QByteArray(2 * 1024 * 1024, '<') + "-->"));
                  }});
    // Elements nested 100 deep, where 64 levels is the limit.
    files.append({"elements 100 deep.xlsx", [] {
                      return workbook(sheetXml(titleRow(2) + QByteArray("<x>").repeated(100) +
                                               QByteArray("</x>").repeated(100)));
                  }});
    // Row 9 comes before row 3; rows must rise, and the read refuses them.
    files.append({"rows out of order.xlsx", [] {
                      return workbook(
                          sheetXml(titleRow(2) +
                                   "<row r=\"9\"><c t=\"inlineStr\"><is><t>a</t></is></c></row>"
                                   "<row r=\"3\"><c t=\"inlineStr\"><is><t>b</t></is></c></row>"));
                  }});
    // The worksheet plus 20,000 small parts gives the 20,001 parts the refusal names.
    files.append({"20,000 parts.xlsx", [] {
                      QList<ZipPart> parts{{"xl/worksheets/sheet1.xml", sheetXml(titleRow(2))}};
                      for (int i = 0; i < 20000; ++i)
                          parts << ZipPart{QString("x/%1").arg(i), "x", false};
                      return zipOf(parts);
                  }});
    return files;
}

} // namespace

// Each slot with a _data twin runs once per row that twin adds; the others run once.
class TestNoteImport : public QObject {
    Q_OBJECT
private slots:
    void rowsBecomeNotes_data();
    void rowsBecomeNotes();
    void notesAsIfTypedByHand();
    void filesOfEveryKind_data();
    void filesOfEveryKind();
    void cancelKeepsWhatWasWritten();
    void mergedCellsAndAListImportedTwice();
    void saveRefusesWhatEntryRefuses_data();
    void saveRefusesWhatEntryRefuses();
    void hostileFilesRefused_data();
    void hostileFilesRefused();
    void undecodableBytesNamedByRow_data();
    void undecodableBytesNamedByRow();
    void columnsMatchedByTheirWords_data();
    void columnsMatchedByTheirWords();
    void moneyToCollectImported();
};

// Each expected entry is a field key, then after '=' the title its column should have; an empty
// title means the field gets no column. 收货单位 becomes the receiver only where no 收货人 column is
// present; beside 收货人 it goes nowhere.
void TestNoteImport::columnsMatchedByTheirWords_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>(
        "expected"); // field key = title of the column matched, or "" for none
    // a consignee's company is the receiver, never the address; the address goes where it belongs
    QTest::newRow("a shipper's own words")
        << QStringList{"托运人",         "托运人手机", "收货单位", "收货人",
                       "收货人联系电话", "收货人地址", "到站",     "品名",
                       "件数",           "毛重 (KG)",  "体积(m³)", "运费(元)",
                       "预付",           "下单日期",   "到货日期", "运单号"}
        << QStringList{"send_name=托运人",        "send_tel=托运人手机",  "rece_name=收货人",
                       "rece_tel=收货人联系电话", "rece_unit=收货人地址", "rece_addr=到站",
                       "goods_name=品名",         "amount=件数",          "weight=毛重 (KG)",
                       "volume=体积(m³)",         "tatl_fund=运费(元)",   "befor_fund=预付",
                       "is_date=下单日期",        "rece_date=到货日期",   "order_no=运单号"};
    QTest::newRow("the company where no person is named")
        << QStringList{"发货单位", "收货单位", "详细地址", "收货城市", "单位"}
        << QStringList{"send_name=发货单位", "rece_name=收货单位", "rece_unit=详细地址",
                       "rece_addr=收货城市", "unit=单位"};
    QTest::newRow("a company with its address")
        << QStringList{"收货公司", "收货公司地址", "收货地"}
        << QStringList{"rece_name=收货公司", "rece_unit=收货公司地址", "rece_addr=收货地"};
    // the goods' price collected for the shipper is neither the freight nor what was paid ahead
    QTest::newRow("the station it goes to")
        << QStringList{"收货人", "到达站", "收货人电话"}
        << QStringList{"rece_name=收货人", "rece_addr=到达站", "rece_tel=收货人电话"};
    QTest::newRow("money to collect")
        << QStringList{"收货人", "代收货款(元)", "运费", "预付"}
        << QStringList{"rece_name=收货人", "cod=代收货款(元)", "tatl_fund=运费", "befor_fund=预付"};
    // the sending place and the company beside a named person go nowhere
    QTest::newRow("what no field takes")
        << QStringList{"发货地", "收货单位", "收货人", "备注"}
        << QStringList{"send_name=", "rece_name=收货人", "rece_unit=", "rece_addr="};
}

// For each key, finds the field with that key in fields(), failing with the key's name if there is
// none, takes the column the mapping gave it (-1 if none) and compares that column's title. For
// "send_name=托运人" the mapping must give column 0, whose title is 托运人.
void TestNoteImport::columnsMatchedByTheirWords() {
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expected);
    const noteimport::Mapping m = noteimport::guessMapping(titles, nullptr);
    for (const QString& e : expected) {
        // Splits at the first '=' only, so everything after it is the title.
        const QString key = e.section('=', 0, 0), title = e.section('=', 1);
        const auto f = std::find_if(noteimport::fields().cbegin(), noteimport::fields().cend(),
                                    [&](const noteimport::FieldInfo& i) { return i.key == key; });
        QVERIFY2(f != noteimport::fields().cend(), qPrintable(key));
        const int column = m.value(f->field, -1);
        QCOMPARE(column >= 0 ? titles.value(column) : QString(), title);
    }
}

// Two notes, B7 and B8, since their customer numbers differ; only B8's receiver is spoiled.
void TestNoteImport::undecodableBytesNamedByRow_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QString rows = shipment({"B7,京华电子,010-64881234,上海,李雷,021-1234,淮海路1号,2026-12-"
                                   "02,80,0,液晶电视,,,1,25,0.25",
                                   "B8,京华电子,010-64881234,上海,韩梅,021-5678,淮海路2号,2026-12-"
                                   "02,60,0,液晶电视,,,2,50,0.5"});
    // a byte neither encoding has, in the second note's receiver (韩梅 becomes 韩?梅)
    auto spoil = [](QByteArray bytes, const QByteArray& name) {
        // The byte goes halfway into the encoded name, between its two characters: 韩梅 is 4 bytes
        // in GB18030 and 6 in UTF-8, so it goes in at offset 2 or 3 from the name's start.
        const qsizetype at = bytes.indexOf(name);
        return bytes.insert(at + name.size() / 2, '\xFF');
    };
    QStringEncoder gbk("GB18030");
    const QByteArray gbkName = gbk.encode(QString("韩梅"));
    QTest::newRow("GBK") << spoil(QByteArray(QStringEncoder("GB18030").encode(rows)), gbkName);
    QTest::newRow("UTF-8") << spoil(rows.toUtf8(), QString("韩梅").toUtf8());
}

// The read itself must succeed: the bad byte is held against its row, not the file. Row index 1 is
// file row 3, after the title line and the first row, and its problem names the receiver column.
void TestNoteImport::undecodableBytesNamedByRow() {
    QFETCH(QByteArray, bytes);
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    const Imported r = import(t, write(dir, "list.csv", bytes));
    QVERIFY2(r.readError.isEmpty(), qPrintable(r.readError));
    // the good note goes in, read right; the row with the bad byte is named, by its row
    QCOMPARE(r.result.notes, 1);
    // Only one note is in, so the single-value query reads its receiver.
    QCOMPARE(t.db().scalar("SELECT Rece_name FROM O_Trans_order").toString(), QString("李雷"));
    QVERIFY(r.plan.problems.value(0).isEmpty());
    QCOMPARE(r.table.fileRow(1), 3);
    QVERIFY2(r.plan.problems.value(1).startsWith("收货人：有不能识别的字节"),
             qPrintable(r.plan.problems.value(1)));
}

// Each row's name is also the name hostileFiles gives its file, which the test uses to find the
// builder.
void TestNoteImport::hostileFilesRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // a part of the refusal
    const QList<QPair<QString, QString>> expected = {
        {"one text of 4 million characters in 16,384 cells.xlsx",
         "xl/sharedStrings.xml 中有一段超过 1 MB 的内容"},
        {"a shared text of 40,000 characters.xlsx", "第 1 个共享字符串超过 32767 个字"},
        {"one text of 32,767 characters in 300 columns.xlsx", "第 2 行在 IV 列之后还有内容"},
        {"one text of 32,000 characters in every cell of 100 rows.xlsx",
         "文件的文字超过 67108864 个字"},
        {"one merge over 200,000 rows and every column.xlsx",
         "合并单元格要填的格子超过 4000000 个"},
        {"a long text merged over 5,000 rows.xlsx", "合并单元格填满后文件的文字超过"},
        {"150,000 merged ranges.xlsx", "合并单元格超过 100000 处"},
        {"a million column titles.csv", "第 1 行在 IV 列之后还有内容"},
        {"a sender of a million characters.csv", "第 2 行 A 列超过 32767 个字"},
        {"a CSV file of 60 MB.csv", "超过 50 MB"},
        {"a damaged sharedStrings.xml.xlsx", "工作簿已损坏：xl/sharedStrings.xml 读不出来"},
        {"a cell naming a shared text there is none of.xlsx",
         "第 2 行 A 列引用的共享字符串 5 不存在"},
        {"shared texts whose bytes were changed.xlsx",
         "工作簿已损坏：xl/sharedStrings.xml 读不出来"},
        {"a worksheet cut short.xlsx", "工作簿已损坏：xl/worksheets/sheet1.xml 读不出来"},
        {"styles of 60 MB the zip calls 1 KB.xlsx", "xl/styles.xml 解压后超过 50 MB"},
        {"styles of 60 MB.xlsx", "xl/styles.xml 解压后超过 50 MB"},
        {"a comment of 2 MB.xlsx", "中有一段超过 1 MB 的内容"},
        {"elements 100 deep.xlsx", "超过 64 层"},
        {"rows out of order.xlsx", "第 3 行排在第 9 行之后"},
        {"20,000 parts.xlsx", "工作簿有 20001 个部件"},
    };
    for (const auto& [name, message] : expected)
        QTest::newRow(qPrintable(name)) << name << message;
}

// Builds only the named file, then lets clear_refs set the peak memory back to what is held now,
// so building that file's bytes is not counted against the read.
void TestNoteImport::hostileFilesRefused() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path;
    for (const auto& [file, build] : hostileFiles())
        if (file == name)
            path = write(dir, name, build());
    QVERIFY(!path.isEmpty());
    // the memory the read takes, from what the process holds now
    QFile clear("/proc/self/clear_refs");
    // measured stays false where clear_refs cannot be opened or written, and then only the refusal
    // is checked.
    const bool measured = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    // Taken right after the reset, the current resident size is the baseline the later peak is
    // compared with.
    const qint64 before = peakKb("VmRSS:");
    SheetTable table;
    QString error;
    // The same arguments import uses; the read must fail with the expected message and leave no
    // rows in the table.
    QVERIFY(!readSheet(path, &table, &error, 200000, noteimport::knownTitles()));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(table.rowCount(), 0);
    // The peak after the read may rise at most 400 MiB (400 × 1024 kB) over the baseline; a
    // failure names the rise in MB.
    if (measured)
        QVERIFY2(peakKb() - before < 400 * 1024,
                 qPrintable(QString("%1 MB").arg((peakKb() - before) / 1024)));
}

// field names what one row changes: amount or unit on the second goods line, the sender, either
// date, or the header's total pieces ("total"); "第 2 行" in the messages is that second line.
void TestNoteImport::saveRefusesWhatEntryRefuses_data() {
    // a note as a window or the import hands it to the core save, one thing wrong in each
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // empty: saved
    QTest::newRow("whole count") << "amount"
                                 << "3"
                                 << "";
    QTest::newRow("whole count with a point") << "amount"
                                              << "3.0"
                                              << "";
    QTest::newRow("a fraction of a piece") << "amount"
                                           << "1.5"
                                           << "第 2 行货品的数量：输入的数字小数位超长!";
    // "00", "0.0" and " 0" all count as no pieces given, while "3.0" is a whole count and is
    // saved.
    QTest::newRow("two zeros") << "amount"
                               << "00"
                               << "第 2 行货品的数量：没有填写货品数量!";
    QTest::newRow("zero point zero") << "amount"
                                     << "0.0"
                                     << "第 2 行货品的数量：没有填写货品数量!";
    QTest::newRow("blank and zero") << "amount"
                                    << " 0"
                                    << "第 2 行货品的数量：没有填写货品数量!";
    QTest::newRow("a total of pieces not whole") << "total"
                                                 << "4.5"
                                                 << "货品数量：输入的数字小数位超长!";
    QTest::newRow("a sender of 51 characters")
        << "sender" << QString(51, QChar(u'京')) << "发货人不能超过 50 个字!";
    QTest::newRow("a sender of 50 characters") << "sender" << QString(50, QChar(u'京')) << "";
    QTest::newRow("a goods unit of 11 characters")
        << "unit" << QString(11, 'x') << "第 2 行货品：单位不能超过 10 个字!";
    // Dates in year 24, year 9999 or before 2000-01-01 fall outside the allowed range; only the
    // start of the message is fixed here.
    QTest::newRow("handed in in year 24") << "isDate"
                                          << "0024-12-02"
                                          << "办理日期 0024-12-02 不在 2000-01-01 到 ";
    QTest::newRow("received in year 9999") << "receDate"
                                           << "9999-12-02"
                                           << "收货时间 9999-12-02 不在 2000-01-01 到 ";
    QTest::newRow("received in 1999") << "receDate"
                                      << "1999-12-31"
                                      << "收货时间 1999-12-31 不在 2000-01-01 到 ";
}

// Builds a two-line note as entry would, replaces one value per row and saves it through the
// draft. The first line has 2 pieces, and freight of 200 with 150 prepaid leaves 50 unpaid, so the
// header is consistent and only the replaced value can make the save fail.
void TestNoteImport::saveRefusesWhatEntryRefuses() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    TestDatabase t(false);
    demo::seed(t.db());
    const int notesBefore = t.count("O_Trans_order"), linesBefore = t.count("O_Trans_detail");
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    consignment::GoodsLine first{"液晶电视", "台", "易碎品", 0, "2", "50", "0.5", "6400"};
    consignment::GoodsLine second{"棉布", "匹", "普通货物", 0, "1", "30", "0.8", "260"};
    if (field == "amount")
        second.amount = value;
    if (field == "unit")
        second.unit = value;
    draft.addLine(first);
    draft.addLine(second);
    consignment::NoteHeader h;
    h.sendName = field == "sender" ? value : "京华电子";
    h.sendTel = "010-64881234";
    h.receAddr = "上海";
    h.receName = "周敏";
    h.receTel = "021-63451234";
    h.step = "普通";
    h.payType = "现金付";
    h.receUnit = "南京东路300号";
    h.isDate = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    h.receDate = QDateTime(QDate(2026, 12, 3), QTime(9, 30));
    if (field == "isDate")
        h.isDate = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(9, 30));
    if (field == "receDate")
        h.receDate = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(9, 30));
    // Pieces come from the lines' totals, 2 + 3 = 5 when the second line has 3; the "total" row
    // sets them to 4.5 instead.
    h.pieces = field == "total" ? value : draft.totals().amount;
    h.totalFreight = "200";
    h.prepaidFreight = "150";
    h.unpaidFreight = "50";
    QString error;
    const bool saved = draft.save(t.db(), t.session(), h, "北京", &error);
    if (message.isEmpty()) {
        QVERIFY2(saved, qPrintable(error));
        // One note more than the seed had, with Total_amount read as the whole count: for the row
        // "3.0" the expected text is QString::number(2 + 3), "5"; for the sender rows the second
        // line keeps its 1 piece, so "3".
        QCOMPARE(t.count("O_Trans_order"), notesBefore + 1);
        // the count stored as the whole number it is, on the line and in the note's total
        QCOMPARE(t.db()
                     .scalar("SELECT Total_amount FROM O_Trans_order WHERE Otrans_id = ?",
                             {draft.noteId()})
                     .toString(),
                 QString::number(2 + int(numberValue(second.amount).toDouble())));
        return;
    }
    QVERIFY(!saved);
    // The error must start with the expected text; the date messages go on to name the end of the
    // range, which is left unchecked.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // nothing of the note written, on either engine
    QCOMPARE(t.count("O_Trans_order"), notesBefore);
    QCOMPARE(t.count("O_Trans_detail"), linesBefore);
}

// The workbook comes from openpyxl, so the merge and the heading above the titles are as another
// program writes them.
void TestNoteImport::mergedCellsAndAListImportedTwice() {
    // the system's python3, where scripts/setup.sh installs openpyxl
    if (!QFile::exists("/usr/bin/python3"))
        QSKIP("python3 with openpyxl is installed by scripts/setup.sh");
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    const QString path = dir.filePath("merged.xlsx");
    // a heading above the titles, and one note's sender typed once over its two rows
    const QString script = QString(R"(
import openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['申达纺织发货清单'])
ws.append('%1'.split(','))
ws.append(['K1','京华电子','010-64881234','上海','周敏','021-63451234','南京东路300号','2026-12-01',200,150,'液晶电视','','',2,50,0.5])
ws.append(['K1',None,'010-64881234','上海','周敏','021-63451234','南京东路300号','2026-12-01',None,None,'液晶电视','','',1,25,0.25])
ws.merge_cells('B3:B4')
wb.save(sys.argv[1])
)")
                               .arg(kTitles);
    // The script runs with -c and gets the output path as sys.argv[1]; %1 is kTitles, split into
    // the title row. Row 1 is the heading, row 2 the titles, rows 3 and 4 note K1, and B3:B4
    // merges the sender so row 4's own cell is empty.
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, path});
    // Waits up to 60 s; the script's stderr is shown if it exits with a failure.
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    Imported first = import(t, path);
    QVERIFY2(first.readError.isEmpty(), qPrintable(first.readError));
    // the merged sender counts for both rows: one note of two lines, not a note and a bad row
    QCOMPARE(first.table.rowCount(), 2);
    QCOMPARE(first.result.notes, 1);
    QCOMPARE(first.result.lines, 2);
    // the same list again: refused as imported already, nothing written twice
    const Imported again = import(t, path);
    QCOMPARE(again.result.notes, 0);
    QVERIFY2(again.plan.problems.value(0).startsWith("可能已经导入过：与 NO."),
             qPrintable(again.plan.problems.value(0)));
    QCOMPARE(t.count("O_Trans_order"), 1);
}

// a1 and a2 share customer number A1 and become one note of two lines, freight given only on the
// first; b is a note of its own. Problems count file rows with the title line as row 1, so a1 is
// row 2 and a2 row 3.
void TestNoteImport::rowsBecomeNotes_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("problems"); // per row, a part of its problem; empty: good
    const QString a1 = "A1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,2026-12-01,"
                       "200,150,液晶电视,,,2,50,0.5";
    const QString a2 = "A1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,2026-12-01,,,"
                       "冰箱,台,家电,1,60,0.8";
    const QString b = "B7,京华电子,010-64881234,上海,李雷,021-1234,淮海路1号,2026-12-02,80,0,"
                      "液晶电视,,,1,25,0.25";
    QTest::newRow("good rows, one note of two lines")
        << QStringList{a1, a2, b} << 2 << 3 << QStringList{"", "", ""};
    QTest::newRow("an unknown place") << QStringList{QString(b).replace(",上海,", ",拉萨,")} << 0
                                      << 0 << QStringList{"收货地“拉萨”不是已有服务站的城市"};
    // a2's amount x spoils a2, and a1 is held back with it, naming row 3; b still goes in.
    QTest::newRow("a bad line keeps its whole note out")
        << QStringList{a1, QString(a2).replace(",1,60,", ",x,60,"), b} << 1 << 1
        << QStringList{"同一托运单的第 3 行有错误", "数量：", ""};
    // No customer number or sender, a telephone of letters and a freight of 123456789: one row's
    // problems are joined by '；', and the sender's problem must be followed by the telephone's.
    QTest::newRow("required fields and numbers")
        << QStringList{",,abc,上海,周敏,021-63451234,南京东路300号,2026-12-01,123456789,0,液晶电视,"
                       ",,2,50,0.5"}
        << 0 << 0 << QStringList{"没有填写发货人!；发货人电话："};
    QTest::newRow("a telephone of dashes")
        << QStringList{QString(b).replace(",021-1234,", ",---,")} << 0 << 0
        << QStringList{"收货人电话：电话号码中没有数字!"};
    QTest::newRow("prepaid above the total") << QStringList{QString(b).replace(",80,0,", ",80,90,")}
                                             << 0 << 0 << QStringList{"预付款大于计金额"};
    // New goods with blank unit and kind are refused; with 口 and 炊具 the B8 note goes in. The 液晶电视
    // rows leave both blank and pass, the catalogue filling them (see notesAsIfTypedByHand).
    QTest::newRow("new goods need a unit and a kind")
        << QStringList{QString(b).replace(",液晶电视,,,", ",铁锅,,,"),
                       QString(b).replace("B7", "B8").replace(",液晶电视,,,", ",铁锅,口,炊具,")}
        << 1 << 1 << QStringList{"没有填写货品单位!；没有填写货品属性!", ""};
    // a2 gives freight 300 where a1 gave 200: a2 is named against row 2, and a1 is held back for
    // row 3.
    QTest::newRow("freight differing within a note")
        << QStringList{a1, QString(a2).replace(",,,冰箱", ",300,,冰箱")} << 0 << 0
        << QStringList{"同一托运单的第 3 行有错误", "运费与同一托运单的第 2 行不一致"};
    QTest::newRow("a date that is none") << QStringList{QString(b).replace("2026-12-02", "下周一")}
                                         << 0 << 0 << QStringList{"托运日期“下周一”不是日期"};
    // a count of pieces is a whole number above zero, however it is written
    QTest::newRow("a fraction of a piece") << QStringList{QString(b).replace(",1,25,", ",1.5,25,")}
                                           << 0 << 0 << QStringList{"数量：输入的数字小数位超长!"};
    // Each way of writing zero is a case of its own.
    for (const char* zero : {"00", "0.0", " 0"})
        QTest::addRow("zero written as '%s'", zero)
            << QStringList{QString(b).replace(",1,25,", QString(",%1,25,").arg(zero))} << 0 << 0
            << QStringList{"没有填写货品数量!"};
    QTest::newRow("a whole count with a point")
        << QStringList{QString(b).replace(",1,25,", ",2.0,25,")} << 1 << 1 << QStringList{""};
    // texts no longer than entry takes them, the limit counted to the character
    QTest::newRow("a sender of 50 characters")
        << QStringList{QString(b).replace("京华电子", QString(50, QChar(u'京')))} << 1 << 1
        << QStringList{""};
    QTest::newRow("a sender of 51 characters")
        << QStringList{QString(b).replace("京华电子", QString(51, QChar(u'京')))} << 0 << 0
        << QStringList{"发货人不能超过 50 个字!"};
    QTest::newRow("a long address and goods name")
        << QStringList{QString(b)
                           .replace("淮海路1号", QString(101, QChar(u'路')))
                           .replace("液晶电视", QString(51, 'x'))}
        << 0 << 0 << QStringList{"收货详址不能超过 100 个字!；货品名称不能超过 50 个字!"};
    // days a note can be handled on
    QTest::newRow("year 0024") << QStringList{QString(b).replace("2026-12-02", "0024-12-02")} << 0
                               << 0 << QStringList{"办理日期 0024-12-02 不在 2000-01-01 到 "};
    QTest::newRow("year 9999") << QStringList{QString(b).replace("2026-12-02", "9999-12-02")} << 0
                               << 0 << QStringList{"办理日期 9999-12-02 不在 2000-01-01 到 "};
    // Rows given a seventeenth cell fill the expected receipt date: 2026-12-01 is before the
    // 2026-12-02 hand-in date and refused, 2026-12-04 is accepted.
    QTest::newRow("received before handed in")
        << QStringList{b + ",2026-12-01"} << 0 << 0 << QStringList{"预计收货时间小能大于办理时间!"};
    QTest::newRow("received in year 9999")
        << QStringList{b + ",9999-12-03"} << 0 << 0
        << QStringList{"收货时间 9999-12-03 不在 2000-01-01 到 "};
    QTest::newRow("received two days later")
        << QStringList{b + ",2026-12-04"} << 1 << 1 << QStringList{""};
    // a workbook's day number that lost its date format, and a date written with slashes
    QTest::newRow("dates as day numbers and with slashes")
        << QStringList{QString(b).replace("2026-12-02", "46358"),
                       QString(b).replace("B7", "B9").replace("2026-12-02", "2026/12/2")}
        << 2 << 2 << QStringList{"", ""};
}

// Each case imports its rows as UTF-8 CSV into a fresh seeded database, so the stored counts must
// equal the written ones and the seed holds no notes of its own. Rows with an empty expected
// problem must have none; others must contain the expected part.
void TestNoteImport::rowsBecomeNotes() {
    QFETCH(QStringList, rows);
    QFETCH(int, notes);
    QFETCH(int, lines);
    QFETCH(QStringList, problems);
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    const Imported r = import(t, write(dir, "list.csv", shipment(rows).toUtf8()));
    QVERIFY2(r.readError.isEmpty(), qPrintable(r.readError));
    QVERIFY2(r.result.error.isEmpty(), qPrintable(r.result.error));
    QCOMPARE(r.result.notes, notes);
    QCOMPARE(r.result.lines, lines);
    QCOMPARE(t.count("O_Trans_order"), notes);
    QCOMPARE(t.count("O_Trans_detail"), lines);
    // The plan holds one problem entry per data row, good rows included.
    QCOMPARE(r.plan.problems.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i) {
        if (problems[i].isEmpty())
            QVERIFY2(r.plan.problems[i].isEmpty(), qPrintable(r.plan.problems[i]));
        else
            QVERIFY2(r.plan.problems[i].contains(problems[i]), qPrintable(r.plan.problems[i]));
    }
}

// An optional 代收货款 column: the note keeps its amount to the fen, a third decimal is a
// problem of its row, and a row without one has none.
void TestNoteImport::moneyToCollectImported() {
    // The CSV adds 代收货款 as an eighteenth title, so each row leaves the seventeenth cell empty
    // before the amount. B1 has 1999.90, B2 none, B3 10.001 with a third decimal.
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    const QString csv = kTitles + ",代收货款\n" +
                        "B1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,2026-12-01,"
                        "200,150,液晶电视,,,2,50,0.5,,1999.90\n"
                        "B2,京华电子,010-64881234,上海,陈立,13911112222,南京东路301号,2026-12-01,"
                        "200,150,液晶电视,,,1,25,0.25,,\n"
                        "B3,京华电子,010-64881234,上海,何静,13733334444,南京东路302号,2026-12-01,"
                        "200,150,液晶电视,,,1,25,0.25,,10.001\n";
    const Imported r = import(t, write(dir, "cod.csv", csv.toUtf8()));
    // B3 is refused, so only B1 and B2 become notes, and B3's problem, at row index 2, names the
    // column.
    QCOMPARE(r.result.notes, 2);
    QVERIFY2(r.plan.problems.value(2).contains("代收货款"), qPrintable(r.plan.problems.value(2)));
    // The left join keeps notes that have no note_cod row, shown as "-": 1999.90 is kept as 199990
    // fen, and B2 gets no row at all rather than a zero.
    QSqlQuery q = t.db().select("SELECT o.Rece_name, c.amount_fen FROM O_Trans_order o LEFT JOIN "
                                "note_cod c ON c.Otrans_id = "
                                "o.Otrans_id ORDER BY o.Otrans_id");
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString() + "=" +
                      (q.value(1).isNull() ? QString("-") : q.value(1).toString());
    QCOMPARE(stored, (QStringList{"周敏=199990", "陈立=-"}));
}

void TestNoteImport::notesAsIfTypedByHand() {
    TestDatabase t(false);
    demo::seed(t.db());
    // The counter's value before the import; the single note must be saved under exactly that id.
    const int before = *bhzt::read(t.db(), "O_Trans_order");
    QTemporaryDir dir;
    // Two rows of customer number A1, with 2 and 3 pieces and weights 50 and 75; freight is given
    // on the first only.
    const Imported r =
        import(t, write(dir, "list.csv",
                        shipment({"A1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,"
                                  "2026-12-01,200,150,液晶电视,,,2,50,0.5",
                                  "A1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,"
                                  "2026-12-01,,,液晶电视,,,3,75,0.75"})
                            .toUtf8()));
    QCOMPARE(r.result.notes, 1);
    const int id = r.plan.notes.first().noteId;
    QCOMPARE(id, before); // numbered at save, from the counter, as by hand
    QSqlQuery q = t.db().select(
        "SELECT Otrans_NO, Send_addr, status, Total_amount, freight, Tatl_fund, Befor_fund, "
        "Result_fund, Add_name, Step, Paytype FROM O_Trans_order WHERE Otrans_id = ?",
        {id});
    QVERIFY(q.next());
    // The note number is documentNumber of the id.
    QCOMPARE(q.value(0).toString(), documentNumber(id));
    QCOMPARE(q.value(1).toString(), QString("北京"));
    QCOMPARE(q.value(2).toString(), status::Unprocessed);
    QCOMPARE(q.value(3).toInt(), 5);        // pieces of both lines
    QCOMPARE(q.value(4).toDouble(), 125.0); // their weight
    QCOMPARE(q.value(5).toDouble(), 200.0);
    QCOMPARE(q.value(6).toDouble(), 150.0);
    QCOMPARE(q.value(7).toDouble(), 50.0); // unpaid = total - prepaid
    QCOMPARE(q.value(8).toString(), QString("导入员"));
    QCOMPARE(q.value(9).toString(), QString("普通")); // the window's defaults
    QCOMPARE(q.value(10).toString(), QString("现金付"));
    // the unit and kind from the catalogue, as the goods lookup fills them
    QSqlQuery l =
        t.db().select("SELECT T_unit, T_character FROM O_Trans_detail WHERE Otrans_id = ?", {id});
    // The first line left unit and kind blank in the CSV, so these values can only have come from
    // the catalogue.
    QVERIFY(l.next());
    QCOMPARE(l.value(0).toString(), QString("台"));
    QCOMPARE(l.value(1).toString(), QString("易碎品"));
    // and the change log has its row, as for a note typed in
    QCOMPARE(t.count("audit_log", "table_name = 'O_Trans_order' AND action = ?", {QString("新增")}),
             1);
    // a second run of the same plan writes nothing twice
    Imported again = r;
    // A copy of the plan as the first write left it, its note already carrying an id; writing it
    // again with a fresh mapping adds no note.
    const noteimport::Result second = noteimport::write(
        t.db(), t.session(), again.table, noteimport::guessMapping(again.table.headers, nullptr),
        again.plan, "北京", "导入员");
    QCOMPARE(second.notes, 0);
    QCOMPARE(t.count("O_Trans_order"), 1);
}

void TestNoteImport::filesOfEveryKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("notes");
    QTest::addColumn<QString>("error");
    // One good note, B7, that each readable encoding or layout below must yield.
    const QString good = shipment({"B7,京华电子,010-64881234,上海,李雷,021-1234,淮海路1号,2026-12-"
                                   "02,80,0,液晶电视,,,1,25,0.25"});
    QStringEncoder gbk("GB18030");
    QTest::newRow("UTF-8 with a byte order mark")
        << "a.csv" << QByteArray("\xEF\xBB\xBF" + good.toUtf8()) << 1 << "";
    QTest::newRow("GBK") << "a.csv" << QByteArray(gbk.encode(good)) << 1 << "";
    // Every comma becomes a tab, then the address is quoted with a comma inside, which must stay
    // within one cell.
    QTest::newRow("tabs, quotes and a comma inside")
        << "a.txt"
        << QString(good).replace(",", "\t").replace("淮海路1号", "\"淮海路1号, 3楼\"").toUtf8() << 1
        << "";
    QTest::newRow("empty file") << "a.csv" << QByteArray() << 0 << "文件是空的。";
    QTest::newRow("only blank lines")
        << "a.csv" << QByteArray("\n\n,,\n") << 0 << "文件里没有内容。";
    // The length 16 is given because the bytes contain zeros, where the text would otherwise end.
    QTest::newRow("an image") << "a.xlsx" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << 0
                              << "二进制";
    QTest::newRow("a broken workbook")
        << "a.xlsx" << QByteArray("PK\x03\x04 not really a zip") << 0 << "不是 Excel 工作簿";
    QTest::newRow("old Excel") << "a.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << 0
                               << ".xls";
    QTest::newRow("no required columns")
        << "a.csv" << QByteArray("名称,数量\n电视,1\n") << 0 << "没有指定这些列";
}

// Imports the bytes under the case's name and checks both the notes reported and the notes stored;
// the expected error may come from the read or from the plan's problems.
void TestNoteImport::filesOfEveryKind() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, notes);
    QFETCH(QString, error);
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    const Imported r = import(t, write(dir, name, bytes));
    QCOMPARE(r.result.notes, notes);
    if (!error.isEmpty())
        QVERIFY2(r.readError.contains(error) || r.plan.problems.join("").contains(error),
                 qPrintable(r.readError));
    QCOMPARE(t.count("O_Trans_order"), notes);
}

// Writes five notes, X0 to X4, with the program's own xlsx export, reads them back, stops a write
// after two and lets a second write of the same plan finish the rest.
void TestNoteImport::cancelKeepsWhatWasWritten() {
    TestDatabase t(false);
    demo::seed(t.db());
    QTemporaryDir dir;
    // a workbook as the program's own export writes it: numbers as numbers, dates as dates
    GridExport sheet;
    sheet.title = "发货清单";
    sheet.headers = kTitles.split(',');
    for (int i = 0; i < 5; ++i) {
        QStringList cells =
            QString(
                "X%1,京华电子,010-64881234,上海,周敏,021-63451234,南京东路300号,2026-12-01,200,150,"
                "液晶电视,,,2,50,0.5")
                .arg(i)
                .split(',');
        QVariantList values;
        for (const QString& c : cells)
            values << QVariant(c);
        // Column 7 is the hand-in date, 8 the total freight and 13 the pieces, so the workbook
        // holds them as a date and numbers rather than text.
        values[7] = QDateTime(QDate(2026, 12, 1), QTime(0, 0)); // a date cell
        values[8] = 200.0;                                      // number cells
        values[13] = 2.0;
        sheet.rows << cells;
        sheet.values << values;
    }
    const QString path = dir.filePath("list.xlsx");
    QString err;
    QVERIFY2(writeGridXlsx(sheet, path, &err), qPrintable(err));
    SheetTable table;
    QVERIFY2(readSheet(path, &table, &err, 200000, noteimport::knownTitles()), qPrintable(err));
    QCOMPARE(table.rowCount(), 5);
    const noteimport::Mapping m = noteimport::guessMapping(table.headers, nullptr);
    // Read back, the date cell gives "2026-12-01" and the number 200.0 gives "200", forms check
    // accepts for all five notes.
    QCOMPARE(table.row(0).value(m.value(noteimport::Field::IsDate)), QString("2026-12-01"));
    QCOMPARE(table.row(0).value(m.value(noteimport::Field::TatlFund)), QString("200"));
    noteimport::Plan plan = noteimport::check(t.db(), table, m);
    QCOMPARE(plan.goodNotes(), 5);
    // stopped after the second note: two are in, and say so; the rest follow on the next run
    const noteimport::Result stopped =
        noteimport::write(t.db(), t.session(), table, m, plan, "北京", "导入员",
                          [](int done, int) { return done < 2; });
    // The callback gets the count done and a second int it ignores; it returns true to go on, so
    // with done < 2 the write stops once two notes are in and reports cancelled.
    QVERIFY(stopped.cancelled);
    QCOMPARE(stopped.notes, 2);
    QCOMPARE(t.count("O_Trans_order"), 2);
    // The same plan, now holding the two saved notes, yields only the other three.
    const noteimport::Result rest =
        noteimport::write(t.db(), t.session(), table, m, plan, "北京", "导入员");
    QCOMPARE(rest.notes, 3);
    QCOMPARE(t.count("O_Trans_order"), 5);
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared here.
QTEST_GUILESS_MAIN(TestNoteImport)
#include "tst_note_import.moc"
