/*
 * Maps database table and field names to the Chinese captions the windows show, decides how a
 * query column's values should be treated, and rewrites change-log lines under those captions.
 * columnKind trusts the schema's kind for a field name only when every table that has that name
 * agrees on it, and otherwise falls back to the type the driver reports. fieldCaption checks a few
 * table-specific meanings before a shared lookup, and captionedChanges calls it once for each
 * "field: …" line. Unknown names come back unchanged, and callers rely on that to tell a captioned
 * name from an uncaptioned one.
 */
#include "core/db/captions.h"

#include <QHash>

#include "core/db/schema.h"

namespace freight {

// Walks every field of every schema table, matching the name without regard to case, so "Rece_tel"
// and "rece_tel" count as the same field.
ColumnKind columnKind(const QString& field, QMetaType type) {
    // a field name that means the same kind in every table that has it
    std::optional<ValueKind> known;
    // Once set, this stays true. If one table declares a name Integer and another declares it
    // Decimal, the schema is not used and the driver's type decides.
    bool ambiguous = false;
    for (const TableDef& t : schema::tables())
        for (const FieldDef& f : t.fields)
            if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
                // Each match is compared with the kind of the previous match; if all matches
                // agree, known ends up holding that shared kind.
                if (known && *known != f.kind)
                    ambiguous = true;
                known = f.kind;
            }
    // The schema is skipped when no table has the name (a computed or aliased column, for example)
    // or when the tables disagree.
    if (known && !ambiguous) {
        switch (*known) {
        case ValueKind::Integer:
            return ColumnKind::Integer;
        case ValueKind::Decimal:
            return ColumnKind::Float;
        case ValueKind::Date:
            // Schema dates become DateTime here even though the driver would report them as text.
            return ColumnKind::DateTime;
        case ValueKind::Text:
        // Yes/no and flag fields are shown as text, not as numbers.
        case ValueKind::YesNo:
        case ValueKind::Flag:
            return ColumnKind::Text;
        }
    }
    // Types not listed here (bool, QTime and others) map to Other.
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ColumnKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ColumnKind::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ColumnKind::DateTime;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return ColumnKind::Text;
    default:
        return ColumnKind::Other;
    }
}

// The table name is only lowercased, while the field is also trimmed. For ("Stage", " Addr ") this
// gives t = "stage" and f = "addr", so the override below answers 详细地址; the same field in any
// other table gets 地址 from the shared map.
QString fieldCaption(const QString& table, const QString& field) {
    // Captions as the windows label the fields.
    static const QHash<QString, QString> common = {
        {"otrans_id", "托运单号"},
        {"otrans_no", "托运单编号"},
        {"is_date", "办理日期"},
        {"send_addr", "发货地"},
        {"send_name", "发货人"},
        {"send_tel", "发货人电话"},
        {"rece_addr", "收货地"},
        {"rece_name", "收货人"},
        {"rece_tel", "收货人电话"},
        {"rece_unit", "收货详址"},
        {"rece_date", "收货时间"},
        {"step", "等级"},
        {"paytype", "付款方式"},
        {"bjje", "保价金额"},
        {"bj", "保金"},
        {"befor_fund", "预收运费"},
        {"result_fund", "未付运费"},
        {"tatl_fund", "总计运费"},
        {"freight", "重量"},
        {"volume", "体积"},
        {"total_amount", "货品数量"},
        {"add_name", "制单人"},
        {"add_date", "制单日期"},
        {"status", "状态"},
        {"id", "编号"},
        {"t_goods_name", "货品名称"},
        {"t_unit", "单位"},
        {"t_amount", "数量"},
        {"t_weight", "重量"},
        {"t_character", "货品属性"},
        {"storday", "保值天数"},
        {"ticket_id", "作业票号"},
        {"ticket_no", "作业票编号"},
        {"p_id", "货品行号"},
        {"move_id", "运输单号"},
        {"move_no", "运输单编号"},
        {"recep_addr", "收货站地址"},
        {"recep_tel", "收货站电话"},
        {"truck_no", "车牌号码"},
        {"sj_name", "司机"},
        {"phong", "司机电话"},
        {"pay_type", "付款方式"},
        {"start_date", "起运时间"},
        {"end_date", "到达时间"},
        {"move_ticket_id", "明细号"},
        {"stage_id", "服务点编号"},
        {"stage_name", "服务点名"},
        {"area_id", "城市"},
        {"addr", "地址"},
        {"tel", "电话"},
        {"man", "联系人"},
        {"is_now", "当前站点"},
        {"area_name", "区域名称"},
        {"client_id", "客户编号"},
        {"client_type", "类型"},
        {"client_jc", "简称"},
        {"client_name", "全称"},
        {"client_py", "拼音码"},
        {"link_man", "联系人"},
        {"phone", "电话"},
        {"fax", "传真"},
        {"post_code", "邮编"},
        {"www", "网址"},
        {"e_mail", "电子邮件"},
        {"good_id", "货品ID"},
        {"name", "货品名称"},
        {"pym", "拼音码"},
        {"ggxh", "规格型号"},
        {"price", "单价"},
        {"type", "类型"},
        {"scs", "生产商"},
        {"truck_id", "车辆编号"},
        {"truck_form", "车型"},
        {"length", "车长"},
        {"width", "车宽"},
        {"weight", "载重"},
        {"fbzk", "封闭状态"},
        {"xingshi", "行驶证号码"},
        {"sj_id", "司机编号"},
        {"sj_sex", "性别"},
        {"sj_sfz", "身份证号"},
        {"sj_jsz", "驾驶证号"},
        {"pcstcode", "邮编"},
        // the receiving station's records
        {"arrival_id", "点收编号"},
        {"expected", "应到件数"},
        {"received", "实到件数"},
        {"damaged", "破损件数"},
        {"remark", "说明"},
        {"checked_by", "点收人"},
        {"checked_at", "点收时间"},
        {"place", "站点所在地"},
        {"exception_id", "异常编号"},
        {"piece", "件号"},
        {"kind", "异常类型"},
        {"quantity", "件数"},
        {"found_by", "登记人"},
        {"found_at", "登记时间"},
        {"state", "结案状态"},
        {"outcome", "处理结果"},
        {"amount", "金额"},
        {"closed_by", "结案人"},
        {"closed_at", "结案时间"},
        {"close_remark", "结案说明"},
        {"notice_id", "通知编号"},
        {"notified_by", "通知人"},
        {"notified_at", "通知时间"},
        {"handover_id", "交付编号"},
        {"mode", "交付方式"},
        {"driver", "送货司机"},
        {"signer", "签收人"},
        {"signer_id", "签收人身份证号"},
        {"pieces", "交付件数"},
        {"handed_at", "交付时间"},
        {"clerk", "经办人"},
        // people, and the goods kinds' remark
        {"user_id", "用户编号"},
        {"login_name", "登录名"},
        {"display_name", "姓名"},
        {"station", "站点"},
        {"role", "角色"},
        {"active", "启用"},
        {"must_change", "须改密码"},
        {"created_at", "建立时间"},
        {"changed_at", "修改时间"},
        {"bz", "备注"},
    };
    // Trimming and lowercasing the field lets " Send_name " find the key "send_name".
    const QString t = table.toLower(), f = field.trimmed().toLower();
    // A few fields mean something else in one table.
    if (t == QLatin1String("stage") && f == QLatin1String("addr"))
        return QStringLiteral("详细地址");
    // In area the field is the table's own key (区域编号), but in client it refers to an area (区域).
    if (t == QLatin1String("area") && f == QLatin1String("area_id"))
        return QStringLiteral("区域编号");
    if (t == QLatin1String("client") && f == QLatin1String("area_id"))
        return QStringLiteral("区域");
    if (t == QLatin1String("good_info") && f == QLatin1String("freight"))
        return QStringLiteral("单件重量");
    if (t == QLatin1String("good_info") && f == QLatin1String("storday"))
        return QStringLiteral("保质期");
    // a bill counts its job tickets, not pieces of goods
    if (t == QLatin1String("move_order") && f == QLatin1String("total_amount"))
        return QStringLiteral("票据数");
    // The fallback is the field exactly as passed, not the lowered form, so a caller can test
    // caption == field to detect that no caption exists.
    return common.value(f, field);
}

QString tableCaption(const QString& table) {
    // Keys are lowercase. The lookup trims and lowers its argument, and an unknown table returns
    // the argument as given.
    static const QHash<QString, QString> captions = {
        {"o_trans_order", "托运单"},  {"o_trans_detail", "托运单货品"},
        {"p_task_ticket", "作业票"},  {"p_ticket_goods", "作业票货品"},
        {"move_order", "运输单"},     {"move_ticket", "运输单明细"},
        {"stage", "服务站"},          {"area", "区域"},
        {"client", "客户"},           {"good_info", "货品"},
        {"good_type", "货品性质"},    {"truck_info", "车辆"},
        {"driv_infor", "司机"},       {"bhzt", "单据编号"},
        {"app_user", "用户"},         {"rb_table", "数据表"},
        {"rb_field", "数据字段"},     {"audit_log", "操作日志"},
        {"arrival_line", "到货点收"}, {"road_exception", "异常"},
        {"note_notice", "到货通知"},  {"handover", "交付"},
    };
    return captions.value(table.trimmed().toLower(), table);
}

QString captionedChanges(const QString& table, const QString& changes, bool withFieldName,
                         const QString& separator) {
    QStringList lines;
    // SkipEmptyParts drops blank lines, so "a\n\nb" yields two lines and the result never contains
    // empty entries.
    for (const QString& line : changes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // colon > 0 requires a non-empty name before ": ". A line that starts with ": " or has no
        // colon gets an empty field and is kept verbatim.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        const QString field = colon > 0 ? line.left(colon) : QString();
        const QString caption = field.isEmpty() ? QString() : fieldCaption(table, field);
        // Unknown fields fall back to their own name and are kept verbatim. For "rece_tel: 1 → 2",
        // withFieldName gives "收货人电话（rece_tel）: 1 → 2", because mid(colon) keeps ": " onwards;
        // without the name it gives "收货人电话: 1 → 2".
        if (caption.isEmpty() || caption == field)
            lines << line;
        else if (withFieldName)
            lines << QStringLiteral("%1（%2）%3").arg(caption, field, line.mid(colon));
        else
            lines << caption + line.mid(colon);
    }
    // Lines are joined in their original order. An input with no lines gives an empty string.
    return lines.join(separator);
}

} // namespace freight
