/*
 * Decides whether a database already holds user-entered rows and, when it holds none, writes a
 * fixed set of demo master data inside one transaction. seed opens the connection, checks
 * emptiness with isDatabaseEmpty, then runs each insert statement of demoRows once per parameter
 * row, in list order. It commits only after every row went in. Any failure stops at that step and
 * reports through the optional error string without committing.
 */
#include "core/db/demo_data.h"

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/db/transaction.h"

namespace freight::demo {

namespace {

// Tables whose rows come from people; counters and layouts do not count as data.
const char* const kDataTables[] = {"stage",          "Area",          "client",     "Good_info",
                                   "Good_type",      "truck_info",    "Driv_infor", "O_Trans_order",
                                   "O_Trans_detail", "P_Task_ticket", "Move_order", "Move_ticket"};

// One parameterised INSERT with the value lists bound to it, one execution per list; each list's
// length must equal the statement's placeholder count.
struct Rows {
    const char* sql;
    QList<QVariantList> rows;
};

// Builds the demo rows in insert order: later rows refer to ids written earlier, such as drivers'
// truck_id 1 to 4 and clients' Area_id 1 to 6, and goods name their type by the text used in
// Good_type. The counters start at 7 because stations, areas and clients each take ids 1 to 6.
QList<Rows> demoRows() {
    // Only the first station gets status::Yes, so exactly one station is current.
    const QString yes = status::Yes, no = status::No;
    return {
        {"INSERT INTO stage (Stage_id, stage_name, Area_id, Addr, Tel, Man, is_now) VALUES "
         "(?,?,?,?,?,?,?)",
         {{1, "北京朝阳服务站", "北京", "北京市朝阳区东三环北路8号", "010-65001234", "王建国", yes},
          {2, "上海浦东服务站", "上海", "上海市浦东新区张杨路1588号", "021-58761234", "李明", no},
          {3, "广州白云服务站", "广州", "广州市白云区机场路368号", "020-86123456", "陈志强", no},
          {4, "成都武侯服务站", "成都", "成都市武侯区人民南路四段27号", "028-85551234", "张伟", no},
          {5, "武汉汉口服务站", "武汉", "武汉市江汉区解放大道688号", "027-85771234", "刘洋", no},
          {6, "沈阳和平服务站", "沈阳", "沈阳市和平区南京北街206号", "024-23451234", "赵磊", no}}},
        {"INSERT INTO Area (Area_id, Area_name) VALUES (?,?)",
         {{1, "华北"}, {2, "华东"}, {3, "华南"}, {4, "西南"}, {5, "华中"}, {6, "东北"}}},
        {"INSERT INTO client (client_id, client_type, client_jc, Client_name, Client_py, Area_id, "
         "link_man, Phone, Fax, Addr, post_code, www, e_mail) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
         {{1, "企业", "京华电子", "北京京华电子有限公司", "BJJHDZYXGS", 1, "孙立", "010-64881234",
           "010-64881235", "北京市海淀区中关村大街27号", "100080", "http://www.jinghua-dz.cn",
           "sales@jinghua-dz.cn"},
          {2, "企业", "申达纺织", "上海申达纺织品有限公司", "SHSDFZPYXGS", 2, "周敏",
           "021-63451234", "021-63451235", "上海市黄浦区南京东路300号", "200001",
           "http://www.shenda-textile.cn", "info@shenda-textile.cn"},
          {3, "企业", "南方食品", "广州南方食品有限公司", "GZNFSPYXGS", 3, "何丽", "020-83561234",
           "020-83561235", "广州市天河区天河路228号", "510620", "http://www.nanfang-food.cn",
           "order@nanfang-food.cn"},
          {4, "企业", "蜀川机械", "成都蜀川机械制造厂", "CDSCJXZZC", 4, "罗刚", "028-84321234",
           "028-84321235", "成都市成华区建设路55号", "610051", "http://www.shuchuan-jx.cn",
           "service@shuchuan-jx.cn"},
          {5, "个人", "黄海", "黄海", "HH", 5, "黄海", "13907151234", "", "武汉市武昌区中南路99号",
           "430071", "http://", "huanghai@163.com"},
          {6, "企业", "辽沈建材", "沈阳辽沈建材有限公司", "SYLSJCYXGS", 6, "高峰", "024-22861234",
           "024-22861235", "沈阳市铁西区北二路18号", "110021", "http://www.liaoshen-jc.cn",
           "sales@liaoshen-jc.cn"}}},
        {"INSERT INTO Good_type (ID, Type, Bz) VALUES (?,?,?)",
         {{1, "普通货物", "无特殊要求"},
          {2, "易碎品", "轻拿轻放，不得倒置"},
          {3, "生鲜冷藏", "全程冷链"},
          {4, "贵重物品", "保价运输"},
          {5, "危险品", "按危险品规定承运"}}},
        {"INSERT INTO Good_info (Good_id, Name, PYM, GGXH, T_unit, PRICE, Volume, freight, "
         "Storday, "
         "type, SCS) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
         {{1, "液晶电视", "YJDS", "55英寸", "台", 3200.0, 0.25, 25.0, 0, "易碎品",
           "北京京华电子有限公司"},
          {2, "棉布", "MB", "1.5米幅宽", "匹", 260.0, 0.08, 30.0, 0, "普通货物",
           "上海申达纺织品有限公司"},
          {3, "方便面", "FBM", "24袋装", "箱", 60.0, 0.05, 2.5, 180, "普通货物",
           "广州南方食品有限公司"},
          // the price field takes four integer digits: a demo price must fit it
          {4, "柴油发动机", "CYFDJ", "四缸", "台", 9800.0, 0.9, 350.0, 0, "普通货物",
           "成都蜀川机械制造厂"},
          {5, "瓷砖", "CZ", "600×600毫米", "箱", 80.0, 0.04, 28.0, 0, "易碎品",
           "沈阳辽沈建材有限公司"},
          {6, "冷冻水饺", "LDSJ", "1千克装", "箱", 120.0, 0.03, 12.0, 90, "生鲜冷藏",
           "广州南方食品有限公司"},
          {7, "笔记本电脑", "BJBDN", "14英寸", "台", 5600.0, 0.02, 2.5, 0, "贵重物品",
           "北京京华电子有限公司"},
          {8, "水泥", "SN", "42.5级", "袋", 25.0, 0.035, 50.0, 90, "普通货物",
           "沈阳辽沈建材有限公司"},
          {9, "茶叶", "CY", "250克礼盒", "盒", 180.0, 0.006, 0.6, 540, "普通货物", "武汉黄海茶庄"},
          {10, "玻璃器皿", "BLQM", "六件套", "箱", 150.0, 0.05, 8.0, 0, "易碎品",
           "上海申达纺织品有限公司"}}},
        {"INSERT INTO truck_info (truck_id, truck_no, truck_form, length, width, weight, fbzk, "
         "xingshi) "
         "VALUES (?,?,?,?,?,?,?,?)",
         {{1, "京A12345", "厢式货车", 9.6, 2.3, 10.0, "全封", "110105012345"},
          {2, "京B67890", "平板货车", 13.0, 2.5, 30.0, "敞车", "110105067890"},
          {3, "沪C24680", "高栏货车", 7.6, 2.3, 8.0, "高栏", "310115024680"},
          {4, "粤A13579", "厢式货车", 4.2, 2.0, 3.0, "半封", "440111013579"}}},
        {"INSERT INTO Driv_infor (sj_id, sj_name, sj_sex, sj_sfz, sj_jsz, phone, addr, pcstcode, "
         "truck_id) "
         "VALUES (?,?,?,?,?,?,?,?,?)",
         {{1, "马春生", "男", "110105197803124517", "110105197803124517", "13801012345",
           "北京市朝阳区劲松南路5号", "100021", 1},
          {2, "田晓东", "男", "130102198211054533", "130102198211054533", "13911023456",
           "北京市丰台区丰台路12号", "100071", 1},
          {3, "郑国强", "男", "110106197507223315", "110106197507223315", "13701034567",
           "北京市大兴区兴华大街3号", "102600", 2},
          {4, "吴海燕", "女", "310115198609186021", "310115198609186021", "13816045678",
           "上海市浦东新区杨高南路7号", "200127", 3},
          {5, "林建华", "男", "440111198001304217", "440111198001304217", "13922056789",
           "广州市白云区广园中路20号", "510405", 4}}},
        // The record forms take the next free number from here.
        {"INSERT INTO ADMIN_AUTO_NUM_TABLE (Table_name, Field_name, A_Number) VALUES (?,?,?)",
         {{"STAGE", "STAGE_ID", 7}, {"AREA", "AREA_ID", 7}, {"CLIENT", "CLIENT_ID", 7}}},
    };
}

} // namespace

// Runs SELECT 1 against each table in kDataTables, in order, and returns false at the first table
// that yields a row. The counter table is not in that list, so seeded counters alone leave the
// database counted as empty.
bool isDatabaseEmpty(Database& db) {
    for (const char* table : kDataTables) {
        QSqlQuery q = db.select(QStringLiteral("SELECT 1 FROM %1").arg(QLatin1String(table)));
        // One row is enough to call the table non-empty; the query need not read the rest.
        if (q.next())
            return false;
    }
    return true;
}

// Returns true only after the commit succeeds; on false, error (when given) holds a sentence for
// the user.
bool seed(Database& db, QString* error) {
    // Writes the text only through a non-null pointer and returns false, so each check can end
    // with return fail(...).
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!db.ensureOpen())
        return fail(db.lastError());
    // A database with any user rows is refused before a transaction starts, so existing data is
    // never mixed with demo rows.
    if (!isDatabaseEmpty(db))
        return fail(QStringLiteral("数据库 %1 中已有数据，没有写入演示数据。").arg(db.location()));
    // All inserts share this transaction; returning early leaves it uncommitted.
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db.lastError());
    QString err;
    // Statements run in demoRows order and each value list is bound to its statement; the first
    // failing row stops the loop and its driver text err goes into the message.
    for (const Rows& r : demoRows())
        for (const QVariantList& row : r.rows)
            if (!db.exec(QString::fromUtf8(r.sql), row, &err))
                return fail(QStringLiteral("写入演示数据失败：%1").arg(err));
    // A failed commit is reported with the connection's last error, since exec's err only covers
    // the inserts.
    if (!tx.commit())
        return fail(QStringLiteral("写入演示数据失败：%1").arg(db.lastError()));
    return true;
}

} // namespace freight::demo
