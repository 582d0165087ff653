/*
 * Describes every table the freight program uses as plain data and turns that data into SQL
 * through the database's dialect. Each table has fields with value kinds, an optional primary key,
 * its indexes, and flags for engine-numbered keys and for tables or indexes that came in a later
 * version. buildTables assembles the list once. tables() keeps it in a function-local static, so
 * findTable and both creators hand out pointers into storage that lives for the whole run. create
 * builds everything, plus the bhzt counter rows, in one transaction on a database with no tables;
 * createMissing compares the list with what the database reports and creates only the later
 * additions.
 */
#include "core/db/schema.h"

#include "core/db/database.h"
#include "core/db/transaction.h"

#include <QSqlQuery>

namespace freight::schema {

namespace {

using K = ValueKind;

// Returns the tables in a fixed order, and create() issues their statements in that order. No
// column carries a REFERENCES clause, so the order is not forced by dependencies between tables.
// Index field names are plain strings and are not checked against the table's fields here: a
// misspelt name only fails when its CREATE INDEX runs.
QList<TableDef> buildTables() {
    // Fields shared by the consignment note and the job ticket made from it.
    const QList<FieldDef> noteCopy = {
        {"Is_date", K::Date},         {"Send_addr", K::Text},
        {"Send_name", K::Text},       {"Send_tel", K::Text},
        {"Rece_addr", K::Text},       {"Rece_name", K::Text},
        {"Rece_tel", K::Text},        {"Rece_unit", K::Text},
        {"Rece_date", K::Date},       {"Step", K::Text},
        {"freight", K::Decimal},      {"Volume", K::Decimal},
        {"Total_amount", K::Integer}, {"Add_name", K::Text},
        {"Add_date", K::Date},
    };

    // Each `t << ...` appends a copy of the definition, so later changes to a local TableDef after
    // it has been appended would not reach the list.
    QList<TableDef> t;

    // Consignment workflow.
    TableDef note{
        "O_Trans_order", {{"Otrans_id", K::Integer}, {"Otrans_NO", K::Text}}, "Otrans_id", {}};
    // The shared fields go after the note's two leading columns, giving the column order: key,
    // number, shared fields, then the note-only money fields below.
    note.fields += noteCopy;
    // status comes last. Several indexes below name it, so it must stay among the fields whatever
    // its position.
    note.fields += QList<FieldDef>{{"Paytype", K::Text},        {"Bjje", K::Decimal},
                                   {"Bj", K::Decimal},          {"Befor_fund", K::Decimal},
                                   {"Result_fund", K::Decimal}, {"Tatl_fund", K::Decimal},
                                   {"status", K::Text}};
    // lists show the newest notes first: the indexes end with the key for that order
    note.indexes = {
        {"ix_note_status_date", {"status", "Is_date", "Otrans_id"}},
        {"ix_note_place_status_date", {"Rece_addr", "status", "Is_date", "Otrans_id"}},
        // the processing list excludes one status, which no index can seek:
        // it walks the dates (of one place) instead
        {"ix_note_date", {"Is_date", "Otrans_id"}},
        {"ix_note_place_date", {"Rece_addr", "Is_date", "Otrans_id"}},
        {"ix_note_add_date", {"Add_date"}},
        // the client account sums by sender: read from this index alone, in order
        {"ix_note_sender_sums", {"Send_name", "Befor_fund", "Result_fund", "Tatl_fund"}},
        // the client account of a date range (a month): its notes from this index alone
        {"ix_note_date_sums",
         {"Is_date", "Rece_addr", "Send_name", "Befor_fund", "Result_fund", "Tatl_fund"},
         false,
         true},
        // the 代收货款台账 of a sending place's date range (a year is a third of a
        // busy history): its notes and shippers from this index alone
        {"ix_note_sender_date", {"Send_addr", "Is_date", "Send_name", "Otrans_id"}, false, true}};
    // The note uses the four-member form, so generatedKey and addedLater keep their false
    // defaults. Only create() builds this table; createMissing never does.
    t << note;

    // The detail lines' own key is ID. Otrans_id ties each line to its note and is indexed, so a
    // note's lines are found without a scan.
    t << TableDef{"O_Trans_detail",
                  {{"Otrans_id", K::Integer},
                   {"ID", K::Integer},
                   {"T_goods_name", K::Text},
                   {"T_unit", K::Text},
                   {"Bjje", K::Decimal},
                   {"T_amount", K::Integer},
                   {"T_weight", K::Decimal},
                   {"Volume", K::Decimal},
                   {"T_character", K::Text},
                   {"Storday", K::Integer},
                   {"status", K::Text}},
                  "ID",
                  {{"ix_note_line_note", {"Otrans_id"}}}};

    // The indexes name status and Rece_addr before the fields exist in this definition. They are
    // added at the next two statements, before the table is appended.
    TableDef ticket{
        "P_Task_ticket",
        {{"ticket_id", K::Integer}, {"ticket_no", K::Text}, {"Otrans_id", K::Integer}},
        "ticket_id",
        {{"ix_ticket_status", {"status", "ticket_id"}}, // tickets of a status in number order
         {"ix_ticket_status_place", {"status", "Rece_addr"}},
         {"ix_ticket_place_status", {"Rece_addr", "status"}},
         {"ix_ticket_note", {"Otrans_id"}}}};
    // The ticket gets the same shared fields, in the same names and kinds, as the note it is made
    // from, after its own key, number and the note's Otrans_id.
    ticket.fields += noteCopy;
    // The ticket takes only status beyond the shared fields; the note's payment and fund columns
    // are absent here.
    ticket.fields << FieldDef{"status", K::Text};
    t << ticket;

    // The empty primaryKey means createTable emits no PRIMARY KEY clause, so P_ID is an ordinary
    // integer column with no uniqueness enforced by the schema.
    t << TableDef{
        "p_ticket_goods",
        {{"P_ID", K::Integer},
         {"Otrans_id", K::Integer},
         {"ticket_id", K::Integer},
         {"T_goods_name", K::Text},
         {"T_unit", K::Text},
         {"T_amount", K::Integer},
         {"T_weight", K::Decimal},
         {"Volume", K::Decimal},
         {"T_character", K::Text},
         {"status", K::Text},
         {"Storday", K::Integer}},
        {},
        {{"ix_ticket_goods_ticket", {"ticket_id"}}, {"ix_ticket_goods_note", {"Otrans_id"}}}};

    // The index entries take the positional form {name, fields, unique, addedLater}. For example,
    // {"ix_bill_status_end", ..., false, true} is non-unique and is created by createMissing on an
    // existing Move_order that lacks it.
    t << TableDef{
        "Move_order",
        {{"Move_ID", K::Integer},     {"Move_NO", K::Text},      {"Send_addr", K::Text},
         {"Send_tel", K::Text},       {"Rece_addr", K::Text},    {"ReceP_addr", K::Text},
         {"ReceP_tel", K::Text},      {"truck_no", K::Text},     {"sj_name", K::Text},
         {"phong", K::Text},          {"pay_type", K::Text},     {"Befor_fund", K::Decimal},
         {"Result_fund", K::Decimal}, {"Tatl_fund", K::Decimal}, {"Total_amount", K::Integer},
         {"Add_date", K::Date},       {"Start_date", K::Date},   {"End_date", K::Date},
         {"Add_name", K::Text},       {"status", K::Text}},
        "Move_ID",
        {{"ix_bill_status_date", {"status", "Add_date", "Move_ID"}},
         {"ix_bill_place_status_date", {"Rece_addr", "status", "Add_date", "Move_ID"}},
         {"ix_bill_add_date", {"Add_date"}},
         {"ix_bill_start_date", {"Start_date"}},
         {"ix_bill_status_start", {"status", "Start_date"}},
         // the bills completed on a day (今日概况), and the statistics by arrival
         {"ix_bill_status_end", {"status", "End_date"}, false, true},
         {"ix_bill_end_date", {"End_date"}, false, true},
         {"ix_bill_truck", {"truck_no"}},
         // a vehicle's bills newest first, a page at a time: the server's indexes
         // hold no row number to read them in
         {"ix_bill_truck_key", {"truck_no", "Move_ID"}, false, true},
         // the vehicle account sums by vehicle and driver from this index alone
         {"ix_bill_truck_sums", {"truck_no", "sj_name", "Befor_fund", "Result_fund", "Tatl_fund"}},
         // the vehicle account of a date range: its bills from this index alone
         {"ix_bill_date_sums",
          {"Add_date", "truck_no", "sj_name", "Befor_fund", "Result_fund", "Tatl_fund"},
          false,
          true}}};

    // Each row links one bill to one ticket; both sides are indexed so the join can be walked
    // either way.
    t << TableDef{
        "Move_ticket",
        {{"Move_ticket_ID", K::Integer}, {"Move_ID", K::Integer}, {"ticket_id", K::Integer}},
        "Move_ticket_ID",
        {{"ix_bill_line_bill", {"Move_ID"}}, {"ix_bill_line_ticket", {"ticket_id"}}}};

    // The receiving station: what was counted off each arriving bill, the differences found
    // (until settled), the consignee's notices and the handovers against a signature.
    TableDef arrival{"arrival_line",
                     {{"arrival_id", K::Integer},
                      {"Move_ID", K::Integer},
                      {"Otrans_id", K::Integer},
                      {"ticket_id", K::Integer},
                      {"expected", K::Integer},
                      {"received", K::Integer},
                      {"damaged", K::Integer},
                      {"remark", K::Text},
                      {"checked_by", K::Text},
                      {"checked_at", K::Date},
                      {"place", K::Text}},
                     "arrival_id",
                     {{"ix_arrival_bill", {"Move_ID"}},
                      {"ix_arrival_note", {"Otrans_id"}},
                      {"ix_arrival_place_time", {"place", "checked_at", "arrival_id"}}}};
    // With generatedKey set, createTable replaces arrival_id's type and PRIMARY KEY with the
    // dialect's generated-key column text.
    arrival.generatedKey = true;
    // addedLater lets createMissing create this table in a database that predates it; create()
    // builds it as well.
    arrival.addedLater = true;
    t << arrival;
    TableDef exceptions{"road_exception",
                        {{"exception_id", K::Integer},
                         {"Otrans_id", K::Integer},
                         {"Move_ID", K::Integer},
                         {"piece", K::Integer},
                         {"kind", K::Text},
                         {"quantity", K::Integer},
                         {"remark", K::Text},
                         {"found_by", K::Text},
                         {"found_at", K::Date},
                         {"place", K::Text},
                         {"state", K::Text},
                         {"outcome", K::Text},
                         {"amount", K::Decimal},
                         {"closed_by", K::Text},
                         {"closed_at", K::Date},
                         {"close_remark", K::Text}},
                        "exception_id",
                        {{"ix_exception_place_state", {"place", "state", "exception_id"}},
                         {"ix_exception_place", {"place", "exception_id"}},
                         {"ix_exception_note", {"Otrans_id"}}}};
    // As with the arrival lines, the key is engine-numbered and the table is created at start
    // where it is missing.
    exceptions.generatedKey = true;
    exceptions.addedLater = true;
    t << exceptions;
    TableDef notices{"note_notice",
                     {{"notice_id", K::Integer},
                      {"Otrans_id", K::Integer},
                      {"notified_by", K::Text},
                      {"notified_at", K::Date},
                      {"place", K::Text}},
                     "notice_id",
                     {{"ix_notice_note", {"Otrans_id", "notified_at"}}}};
    // ix_notice_note puts notified_at after Otrans_id, so a note's notices come back in time order
    // from the index.
    notices.generatedKey = true;
    notices.addedLater = true;
    t << notices;
    TableDef handovers{
        "handover",
        {{"handover_id", K::Integer},
         {"Otrans_id", K::Integer},
         {"ticket_id", K::Integer},
         {"mode", K::Text},
         {"driver", K::Text},
         {"signer", K::Text},
         {"signer_id", K::Text},
         {"pieces", K::Integer},
         {"handed_at", K::Date},
         {"clerk", K::Text},
         {"place", K::Text},
         {"remark", K::Text}},
        "handover_id",
        {{"ix_handover_note", {"Otrans_id"}}, {"ix_handover_place_time", {"place", "handed_at"}}}};
    // The handover table follows the same two flags as the other receiving-station tables above.
    handovers.generatedKey = true;
    handovers.addedLater = true;
    t << handovers;

    // Money collected with the goods, in whole fen: a note's 代收货款 and its steps, each
    // collection, the amounts let go, the clerks' day settlements, the remittances between
    // stations and the payments to shippers.
    const auto later = [&t](TableDef d) {
        d.generatedKey = true;
        d.addedLater = true;
        t << d;
    };
    // The unique index on Otrans_id allows at most one row per note. A second insert for the same
    // note fails at the database.
    later({"note_cod",
           {{"cod_id", K::Integer},
            {"Otrans_id", K::Integer},
            {"amount_fen", K::Integer},
            {"fee_fen", K::Integer},
            {"state", K::Text},
            {"remittance_id", K::Integer},
            {"payment_id", K::Integer}},
           "cod_id",
           {{"ux_cod_note", {"Otrans_id"}, true}, {"ix_cod_state", {"state", "Otrans_id"}}}});
    // Amounts are whole integers (fen), not Decimal. The (clerk, settlement_id) index lets a
    // clerk's rows be selected by the settlement they belong to.
    later({"collection",
           {{"collection_id", K::Integer},
            {"Otrans_id", K::Integer},
            {"kind", K::Text},
            {"fen", K::Integer},
            {"method", K::Text},
            {"reference", K::Text},
            {"reason", K::Text},
            {"reverses", K::Integer},
            {"clerk", K::Text},
            {"collected_at", K::Date},
            {"place", K::Text},
            {"settlement_id", K::Integer}},
           "collection_id",
           {{"ix_collection_note", {"Otrans_id"}},
            {"ix_collection_clerk", {"clerk", "settlement_id"}},
            {"ix_collection_settlement", {"settlement_id"}},
            {"ix_collection_place_time", {"place", "collected_at"}}}});
    // Same integer fen convention as the collections; waivers are reached through their note.
    later({"collection_waiver",
           {{"waiver_id", K::Integer},
            {"Otrans_id", K::Integer},
            {"kind", K::Text},
            {"fen", K::Integer},
            {"reason", K::Text},
            {"allowed_by", K::Text},
            {"allowed_at", K::Date},
            {"place", K::Text}},
           "waiver_id",
           {{"ix_waiver_note", {"Otrans_id"}}}});
    // The (place, state, settlement_id) index serves lists of one place's settlements in one
    // state, ordered by number.
    later({"settlement",
           {{"settlement_id", K::Integer},
            {"clerk", K::Text},
            {"place", K::Text},
            {"made_at", K::Date},
            {"freight_fen", K::Integer},
            {"cod_fen", K::Integer},
            {"lines", K::Integer},
            {"state", K::Text},
            {"confirmed_by", K::Text},
            {"confirmed_at", K::Date},
            {"reason", K::Text}},
           "settlement_id",
           {{"ix_settlement_place_state", {"place", "state", "settlement_id"}}}});
    // A remittance has two places, so it gets one index per direction, each with state second.
    later({"remittance",
           {{"remittance_id", K::Integer},
            {"from_place", K::Text},
            {"to_place", K::Text},
            {"fen", K::Integer},
            {"notes", K::Integer},
            {"method", K::Text},
            {"reference", K::Text},
            {"made_by", K::Text},
            {"made_at", K::Date},
            {"state", K::Text},
            {"received_fen", K::Integer},
            {"confirmed_by", K::Text},
            {"confirmed_at", K::Date},
            {"remark", K::Text}},
           "remittance_id",
           {{"ix_remittance_to", {"to_place", "state"}},
            {"ix_remittance_from", {"from_place", "state"}}}});
    // Payments are found by place and then shipper through ix_payment_shipper.
    later({"cod_payment",
           {{"payment_id", K::Integer},
            {"shipper", K::Text},
            {"place", K::Text},
            {"fen", K::Integer},
            {"fee_fen", K::Integer},
            {"notes", K::Integer},
            {"method", K::Text},
            {"reference", K::Text},
            {"signer", K::Text},
            {"paid_by", K::Text},
            {"paid_at", K::Date}},
           "payment_id",
           {{"ix_payment_shipper", {"place", "shipper"}}}});

    // The draft each saved document came from, by the key the draft was given when it
    // started: after a connection lost while a save was committing, the program asks whether
    // the save went in instead of saving twice.
    later({"draft_save",
           {{"save_id", K::Integer},
            {"draft_key", K::Text},
            {"table_name", K::Text},
            {"record_key", K::Integer},
            {"saved_at", K::Date}},
           "save_id",
           {{"ux_draft_save_key", {"draft_key"}, true}}});

    // Master data.
    t << TableDef{"stage",
                  {{"Stage_id", K::Integer},
                   {"stage_name", K::Text},
                   {"Area_id", K::Text},
                   {"Addr", K::Text},
                   {"Tel", K::Text},
                   {"Man", K::Text},
                   {"is_now", K::YesNo}},
                  "Stage_id",
                  {{"ix_stage_now", {"is_now"}}, {"ix_stage_place", {"Area_id"}}}};

    // Area uses the four-member form too. Its key is not engine-numbered, so inserting code must
    // supply Area_id.
    t << TableDef{"Area", {{"Area_id", K::Integer}, {"Area_name", K::Text}}, "Area_id", {}};

    // Like the other master tables here, client is neither addedLater nor generatedKey, so the
    // inserting code supplies client_id.
    t << TableDef{"client",
                  {{"client_id", K::Integer},
                   {"client_type", K::Text},
                   {"client_jc", K::Text},
                   {"Client_name", K::Text},
                   {"Client_py", K::Text},
                   {"Area_id", K::Integer},
                   {"link_man", K::Text},
                   {"Phone", K::Text},
                   {"Fax", K::Text},
                   {"Addr", K::Text},
                   {"post_code", K::Text},
                   {"www", K::Text},
                   {"e_mail", K::Text}},
                  "client_id",
                  {{"ix_client_area", {"Area_id"}}}};

    // ix_goods_pym indexes the PYM column alone for lookups by that value.
    t << TableDef{"Good_info",
                  {{"Good_id", K::Integer},
                   {"Name", K::Text},
                   {"PYM", K::Text},
                   {"GGXH", K::Text},
                   {"T_unit", K::Text},
                   {"PRICE", K::Decimal},
                   {"Volume", K::Decimal},
                   {"freight", K::Decimal},
                   {"Storday", K::Integer},
                   {"type", K::Text},
                   {"SCS", K::Text}},
                  "Good_id",
                  {{"ix_goods_pym", {"PYM"}}}};

    // A three-column lookup table keyed by ID with no extra indexes.
    t << TableDef{"Good_type", {{"ID", K::Integer}, {"Type", K::Text}, {"Bz", K::Text}}, "ID", {}};

    // truck_no is indexed but not unique, so the schema allows two trucks with the same number.
    t << TableDef{"truck_info",
                  {{"truck_id", K::Integer},
                   {"truck_no", K::Text},
                   {"truck_form", K::Text},
                   {"length", K::Decimal},
                   {"width", K::Decimal},
                   {"weight", K::Decimal},
                   {"fbzk", K::Text},
                   {"xingshi", K::Text}},
                  "truck_id",
                  {{"ix_truck_no", {"truck_no"}}}};

    // ix_driver_truck finds the drivers attached to a truck through truck_id.
    t << TableDef{"Driv_infor",
                  {{"sj_id", K::Integer},
                   {"sj_name", K::Text},
                   {"sj_sex", K::Text},
                   {"sj_sfz", K::Text},
                   {"sj_jsz", K::Text},
                   {"phone", K::Text},
                   {"addr", K::Text},
                   {"pcstcode", K::Text},
                   {"truck_id", K::Integer}},
                  "sj_id",
                  {{"ix_driver_truck", {"truck_id"}}}};

    // Counters, layouts and the data dictionary.
    t << TableDef{"bhzt",
                  {{"table_name", K::Text}, {"table_num", K::Integer}},
                  {},
                  {{"ux_bhzt_table", {"table_name"}, true}}};

    // The unique pair index gives at most one counter row per (table, field) combination. This
    // table has no primary key column.
    t << TableDef{"ADMIN_AUTO_NUM_TABLE",
                  {{"Table_name", K::Text}, {"Field_name", K::Text}, {"A_Number", K::Integer}},
                  {},
                  {{"ux_autonum_table_field", {"Table_name", "Field_name"}, true}}};

    // A keyless table. The (TABLENAME, FIELDNAME) index is non-unique, so several layout rows may
    // share one pair.
    t << TableDef{"fee_fieldtype",
                  {{"FIELDTYPE_ID", K::Text},
                   {"TABLENAME", K::Text},
                   {"FIELDNAME", K::Text},
                   {"CFIELDNAME", K::Text},
                   {"FIELDTYPE", K::Text},
                   {"i_left", K::Integer},
                   {"i_top", K::Integer},
                   {"i_width", K::Integer},
                   {"i_height", K::Integer},
                   {"tag", K::Integer},
                   {"maxlength", K::Integer},
                   {"Sql", K::Text},
                   {"displaydatafield", K::Text},
                   {"Resultdatafield", K::Text},
                   {"defaultvalue", K::Text},
                   {"visible", K::Text}},
                  {},
                  {{"ix_layout_table_field", {"TABLENAME", "FIELDNAME"}}}};

    // A keyless dictionary table with an index on the alias column.
    t << TableDef{"rb_table",
                  {{"table_name", K::Text}, {"table_alias", K::Text}},
                  {},
                  {{"ix_dict_table_alias", {"table_alias"}}}};

    // rb_field declares id but no primaryKey. The (table_name, id) index returns a table's fields
    // in id order.
    t << TableDef{"rb_field",
                  {{"id", K::Integer},
                   {"table_name", K::Text},
                   {"field_name", K::Text},
                   {"field_alias", K::Text},
                   {"datatype", K::Text},
                   {"selectable", K::Flag},
                   {"searchable", K::Flag},
                   {"sortable", K::Flag},
                   {"autosearch", K::Flag},
                   {"mandatory", K::Flag},
                   {"bHide", K::Integer},
                   {"bSum", K::Integer}},
                  {},
                  {{"ix_dict_field_table", {"table_name", "id"}}}};

    // People and the trail of their changes.
    TableDef users{"app_user",
                   {{"user_id", K::Integer},
                    {"login_name", K::Text},
                    {"display_name", K::Text},
                    {"station", K::Text},
                    {"role", K::Text},
                    {"pass_hash", K::Text},
                    {"active", K::Integer},
                    {"must_change", K::Integer},
                    {"created_at", K::Date},
                    {"changed_at", K::Date}},
                   "user_id",
                   {{"ux_user_login", {"login_name"}, true}}};
    // Users get an engine-numbered key. ux_user_login keeps login names unique as the database
    // compares them.
    users.generatedKey = true;
    users.addedLater = true;
    t << users;
    TableDef trail{
        "audit_log",
        {{"log_id", K::Integer},
         {"log_time", K::Date},
         {"user_id", K::Integer},
         {"user_name", K::Text},
         {"station", K::Text},
         {"window_name", K::Text},
         {"table_name", K::Text},
         {"record_key", K::Text},
         {"action", K::Text},
         {"changes", K::Text}},
        "log_id",
        // the log is read by date range (a user's rows within it) or by number
        {{"ix_audit_time", {"log_time", "log_id"}}, {"ix_audit_key", {"record_key", "log_id"}}}};
    // Log rows are engine-numbered, so log_id grows with insertion order and serves as the
    // tie-breaker in both indexes.
    trail.generatedKey = true;
    trail.addedLater = true;
    t << trail;
    // Failed logins in a row, per account name as the login compares it (upper case): the
    // next try of a name that keeps failing waits longer each time.
    TableDef failures{"login_failure",
                      {{"failure_id", K::Integer},
                       {"login_key", K::Text},
                       {"failures", K::Integer},
                       {"last_failure", K::Date}},
                      "failure_id",
                      {{"ux_login_failure_key", {"login_key"}, true}}};
    // The unique login_key keeps one counter row per account name.
    failures.generatedKey = true;
    failures.addedLater = true;
    t << failures;

    // Runs once per process, through the static in tables().
    return t;
}

// Builds one column clause per field in field order. For a plain key such as the note's Otrans_id,
// that is "Otrans_id <dialect Integer type> PRIMARY KEY"; for a generated key it is the name plus
// the dialect's generated-key text. It then issues CREATE TABLE and one CREATE [UNIQUE] INDEX per
// index, stopping at the first failure with the reason left in *error by db.exec. Statements
// already run stay inside the caller's transaction.
bool createTable(Database& db, const TableDef& t, QString* error) {
    const Dialect& d = db.dialect();
    QStringList cols;
    for (const FieldDef& f : t.fields) {
        QString col;
        // An empty primaryKey matches no field here, because every field in buildTables has a
        // name, so such tables get no key clause.
        if (f.name == t.primaryKey && t.generatedKey)
            col = f.name + QLatin1Char(' ') + d.generatedKeyColumn();
        else {
            // The dialect alone decides the column type for each ValueKind, so the same
            // definitions serve every supported engine.
            col = f.name + QLatin1Char(' ') + d.columnType(f.kind);
            if (f.name == t.primaryKey)
                col += QStringLiteral(" PRIMARY KEY");
        }
        cols << col;
    }
    // There is no IF NOT EXISTS: an existing table makes this fail. Callers pass only tables the
    // database lacks, or an empty database.
    if (!db.exec(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", "))), {},
            error))
        return false;
    // Indexes follow the table in definition order and, unlike the later-index statement in
    // createMissing, fail if one already exists.
    for (const IndexDef& ix : t.indexes) {
        const QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                                .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), ix.name,
                                     t.name, ix.fields.join(QStringLiteral(", ")));
        if (!db.exec(sql, {}, error))
            return false;
    }
    return true;
}

} // namespace

// A function-local static is initialised once, on first call, and that initialisation is
// thread-safe in C++11 and later. The pointers that findTable and createMissing hold into it stay
// valid for the rest of the run.
const QList<TableDef>& tables() {
    static const QList<TableDef> all = buildTables();
    return all;
}

// A linear scan with a case-insensitive compare: "move_order" finds Move_order. Returns the first
// match, or nullptr when no table has that name.
const TableDef* findTable(const QString& name) {
    for (const TableDef& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// create() inserts one bhzt row per name here with table_num 1, in this order.
QStringList bhztCounterTables() {
    return {QStringLiteral("O_Trans_order"), QStringLiteral("O_Trans_detail"),
            QStringLiteral("Move_order"), QStringLiteral("Move_ticket")};
}

// Lower-cases the names on both sides before comparing, since engines may report names in a
// different case. Only addedLater tables are created; any other missing table is left alone. Later
// indexes are considered only on tables that already exist, because a table created now gets all
// its indexes from createTable.
bool createMissing(Database& db, QStringList* created, QString* error) {
    QStringList have;
    for (const QString& name : db.tableNames())
        have << name.toLower();
    QList<const TableDef*> missing;
    for (const TableDef& t : tables())
        if (t.addedLater && !have.contains(t.name.toLower()))
            missing << &t;
    // the indexes of a later version on tables the database has, where it lacks them
    QStringList haveIndexes;
    // The first column of each row is taken as an index name. If this yields no rows, every later
    // index on an existing table is issued anyway, and IF NOT EXISTS below keeps that harmless.
    QSqlQuery names = db.select(db.dialect().listIndexesSql());
    while (names.next())
        haveIndexes << names.value(0).toString().toLower();
    // Pairs hold pointers into the static list from tables(), so they remain valid after this
    // function returns.
    QList<QPair<const TableDef*, const IndexDef*>> laterIndexes;
    for (const TableDef& t : tables())
        if (have.contains(t.name.toLower()))
            for (const IndexDef& ix : t.indexes)
                if (ix.addedLater && !haveIndexes.contains(ix.name.toLower()))
                    laterIndexes << qMakePair(&t, &ix);
    // When nothing is missing, returns before opening a transaction and leaves *created untouched.
    if (missing.isEmpty() && laterIndexes.isEmpty())
        return true;
    // All creations share one transaction, so the tables and indexes are committed together.
    Transaction tx(db);
    // On the first failure, returns false without reaching the commit.
    for (const TableDef* t : missing)
        if (!createTable(db, *t, error))
            return false;
    // std::as_const keeps the range-for from detaching the Qt container. Every addedLater index in
    // buildTables is non-unique, which matches this statement carrying no UNIQUE.
    for (const auto& [t, ix] : std::as_const(laterIndexes))
        if (!db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                         .arg(ix->name, t->name, ix->fields.join(QStringLiteral(", "))),
                     {}, error))
            return false;
    // The commit reports its own reason through error, unlike create(), which reads
    // db.lastError().
    if (!tx.commit(error))
        return false;
    // Names are appended only after a successful commit, so *created never lists a table that is
    // not in the database. A null created skips the names.
    if (created)
        for (const TableDef* t : missing)
            *created << t->name;
    return true;
}

// Any table at all makes this false, including tables that are not in this schema.
bool isEmpty(Database& db) {
    return db.tableNames().isEmpty();
}

// Builds every table in the list, including the addedLater ones, so a new database needs no
// createMissing pass. The four counter rows follow, and all of it commits at once. If the
// transaction cannot start, the reason is taken from db.lastError().
bool create(Database& db, QString* error) {
    Transaction tx(db);
    if (!tx.isActive()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // Wraps db.exec so each statement reports into the same *error. binds defaults to none.
    auto run = [&](const QString& sql, const QVariantList& binds = {}) {
        return db.exec(sql, binds, error);
    };
    for (const TableDef& t : tables())
        if (!createTable(db, t, error))
            return false;
    // One row per counter table, each starting at 1. ux_bhzt_table rejects a second row for the
    // same name.
    for (const QString& table : bhztCounterTables())
        if (!run(QStringLiteral("INSERT INTO bhzt (table_name, table_num) VALUES (?, 1)"), {table}))
            return false;
    // commit() takes no error argument here, so the failure reason is read from db.lastError()
    // instead.
    if (!tx.commit()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    return true;
}

} // namespace freight::schema
