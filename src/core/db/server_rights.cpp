/*
 * Turns a PostgreSQL database reached through one shared role into one where each account logs in
 * as its own server role, with the program's rights enforced by the server itself. plan only
 * inspects what is there. setUp, in one transaction, creates the owner and group roles and hands
 * the database, schema and tables to the owner. Still in that transaction, it then switches with
 * SET LOCAL ROLE to the owner to lay down the fd_ functions, grants, row-level security policies
 * and triggers, and finally gives every account a login through fd_sync_login. The SQL lives in
 * raw strings: withWords fills their {placeholders} and statements splits them. Values such as the
 * role prefix reach DO blocks through freightdesk.setup_* settings, and passwords reach the server
 * only as SCRAM verifiers made by passwordVerifier.
 */
#include "core/db/server_rights.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <libpq-fe.h>

#include "core/accounts/accounts.h"
#include "core/auth/login_account.h"
#include "core/auth/rights.h"
#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/pg_driver.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/db/transaction.h"

namespace freight::server {

namespace {

// Writes why into error only when the caller passed one, and always returns false, so a bool
// function can end with return fail(...). Functions returning other types call it and then return
// their own empty value.
bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// The program's tables as the server spells them (unquoted names fold to small letters).
QString pg(const QString& name) {
    // O_Trans_order becomes o_trans_order, the spelling that the SQL texts and the catalog queries
    // compare against.
    return name.toLower();
}

// Marks the change log's rows that the server wrote for a change made outside the program.
const QString kOutside = QStringLiteral("（程序外）");

// The most a counter goes up in one statement: far more than one save numbers (a note's goods
// lines, a bill's tickets), far less than what would end the numbering.
constexpr int kMaxCounterRaise = 10000;

// Our own SQL text, split at the semicolon ending each statement; a function's body between
// $$ marks is one piece with the statement around it.
QStringList statements(const QString& text) {
    // Splits line by line, so a statement ends only where a line ends with ';'. A semicolon in
    // mid-line, or anywhere inside a function body, does not split.
    QStringList out;
    QString current;
    bool inBody = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A line that is only a -- comment is dropped outside a body. Inside a body it is kept,
        // where plpgsql reads it as its own comment.
        if (line.trimmed().startsWith(QLatin1String("--")) && !inBody)
            continue;
        current += line + QLatin1Char('\n');
        // An odd count of $$ on a line opens or closes a body. 'AS $$' opens and 'END $$;' closes,
        // while a one-line 'AS $$ SELECT ... $$;' holds two, stays outside and ends at its own
        // semicolon.
        if (line.count(QStringLiteral("$$")) % 2 == 1)
            inBody = !inBody;
        // A DO block from 'DO $$' to 'END $$;' therefore comes out as one statement, however many
        // semicolons its body holds.
        if (!inBody && line.trimmed().endsWith(QLatin1Char(';'))) {
            out << current.trimmed();
            current.clear();
        }
    }
    // Text left after the last semicolon is still returned as a final statement rather than lost.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// The words of the program the server's functions compare with, put in as literals.
QString withWords(QString sql) {
    // Doubles single quotes so a word can sit inside '...' in the SQL: O'x becomes O''x.
    const auto literal = [](const QString& s) {
        QString v = s;
        return v.replace(QLatin1Char('\''), QStringLiteral("''"));
    };
    // These role words are what fd_group_of and fd_account_update compare app_user.role with, so
    // the server checks exactly the values the program stores.
    sql.replace(QStringLiteral("{R_ADMIN}"), literal(roleName(Role::Admin)));
    sql.replace(QStringLiteral("{R_ENTRY}"), literal(roleName(Role::Entry)));
    sql.replace(QStringLiteral("{R_DISPATCH}"), literal(roleName(Role::Dispatch)));
    sql.replace(QStringLiteral("{R_FINANCE}"), literal(roleName(Role::Finance)));
    sql.replace(QStringLiteral("{R_READONLY}"), literal(roleName(Role::ReadOnly)));
    // The status words let fd_receiving_step allow only the receiving station's own transitions.
    sql.replace(QStringLiteral("{PROCESSED}"), literal(status::Processed));
    sql.replace(QStringLiteral("{DEPARTED}"), literal(status::Departed));
    sql.replace(QStringLiteral("{ARRIVED}"), literal(status::Arrived));
    sql.replace(QStringLiteral("{COMPLETED}"), literal(status::Completed));
    // fd_audit_stamp and fd_outside_log both compare window_name with this mark, so both see the
    // same text as kOutside.
    sql.replace(QStringLiteral("{OUTSIDE}"), literal(kOutside));
    // Put in as a bare number, without quotes. fd_counter_up compares with it and also prints it
    // in its message.
    sql.replace(QStringLiteral("{MAX_RAISE}"), QString::number(kMaxCounterRaise));
    // The action words that fd_outside_log writes into its change-log rows for INSERT, UPDATE and
    // DELETE.
    sql.replace(QStringLiteral("{A_CREATE}"), literal(audit::action::Create));
    sql.replace(QStringLiteral("{A_CHANGE}"), literal(audit::action::Change));
    sql.replace(QStringLiteral("{A_DELETE}"), literal(audit::action::Delete));
    QStringList noteCounters, billCounters;
    // Each name gets doubled quotes, as in ''O_Trans_order''. Joined, they read ''O_Trans_order'',
    // ''O_Trans_detail'', and the outer format('...') literal turns that back into
    // 'O_Trans_order', 'O_Trans_detail' for the policy's IN list.
    for (const QString& t : {QStringLiteral("O_Trans_order"), QStringLiteral("O_Trans_detail")})
        noteCounters << QStringLiteral("''%1''").arg(t);
    for (const QString& t : {QStringLiteral("Move_order"), QStringLiteral("Move_ticket")})
        billCounters << QStringLiteral("''%1''").arg(t);
    // (these two go inside a quoted statement of a DO block: their quotes are doubled)
    sql.replace(QStringLiteral("{NOTE_COUNTERS}"), noteCounters.join(QStringLiteral(", ")));
    sql.replace(QStringLiteral("{BILL_COUNTERS}"), billCounters.join(QStringLiteral(", ")));
    // The bill columns finance may correct, lower-cased like the server's names and joined into
    // the column list of the single GRANT UPDATE (...) ON move_order.
    QStringList billColumns;
    for (const QString& c : accounts::editableBillColumns())
        billColumns << pg(c);
    sql.replace(QStringLiteral("{FINANCE_BILL_COLUMNS}"), billColumns.join(QStringLiteral(", ")));
    return sql;
}

// The functions, made by the owner (SET ROLE) with the search path of the setup: the
// program's schema (where only the owner makes anything), pg_catalog, then pg_temp, so that
// nothing a person makes is ever found first.
// Functions that act for someone else (SECURITY DEFINER) check who calls and what they pass,
// and quote every name with format('%I').
const char* const kFunctions = R"sql(
CREATE OR REPLACE FUNCTION fd_role_name(p_login text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path FROM CURRENT
AS $$ SELECT fd_role_prefix() || translate(p_login, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') $$;

CREATE OR REPLACE FUNCTION fd_group_of(p_role text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path FROM CURRENT AS $$
DECLARE g text := CASE p_role WHEN '{R_ADMIN}' THEN 'admin' WHEN '{R_ENTRY}' THEN 'entry'
  WHEN '{R_DISPATCH}' THEN 'dispatch' WHEN '{R_FINANCE}' THEN 'finance' WHEN '{R_READONLY}' THEN 'readonly' END;
BEGIN
  IF g IS NULL THEN
    RAISE EXCEPTION '没有“%”这个角色。', p_role USING ERRCODE = '22023';
  END IF;
  RETURN fd_role_prefix() || g;
END $$;

-- The account of the person logged in: the session's login, whatever role they set since.
CREATE OR REPLACE FUNCTION fd_whoami()
RETURNS TABLE (user_id bigint, login_name text, display_name text, station text, role text, active bigint, must_change bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT u.user_id, u.login_name, u.display_name, u.station, u.role, u.active, u.must_change
      FROM app_user u WHERE fd_role_name(u.login_name) = session_user ORDER BY u.user_id LIMIT 1 $$;

-- The place of the person's station (the sending place of the notes and bills they write).
CREATE OR REPLACE FUNCTION fd_my_place() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT s.area_id FROM stage s WHERE s.stage_name = (SELECT w.station FROM fd_whoami() w)
      ORDER BY s.stage_id LIMIT 1 $$;

CREATE OR REPLACE FUNCTION fd_require_admin() RETURNS void
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT pg_has_role(session_user, fd_role_prefix() || 'admin', 'MEMBER') THEN
    RAISE EXCEPTION '您没有用户管理的权限：只有管理员能增加、修改用户和重设密码。' USING ERRCODE = '42501';
  END IF;
END $$;

-- A password arrives only in the form the server keeps (made by the program with libpq), so
-- that no statement and no server log holds it.
CREATE OR REPLACE FUNCTION fd_check_secret(p_secret text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path FROM CURRENT AS $$
BEGIN
  IF p_secret IS NULL OR p_secret !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION '密码只能以 SCRAM-SHA-256 的形式交给服务器。' USING ERRCODE = '22023';
  END IF;
END $$;

-- A login role as the account says: member of its role's group only, LOGIN while active.
-- While its password must be changed (a first password, or one an administrator set anew),
-- it is a member of the waiting group only, which may do nothing but change that password:
-- a password someone else knows opens nothing, in the program or outside it.
CREATE OR REPLACE FUNCTION fd_sync_login(p_name text, p_role text, p_active boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  want text := fd_group_of(p_role);
  g text;
BEGIN
  IF EXISTS (SELECT 1 FROM app_user u WHERE fd_role_name(u.login_name) = p_name AND u.must_change = 1) THEN
    want := fd_role_prefix() || 'pending';
  END IF;
  IF octet_length(p_name) > 63 THEN
    RAISE EXCEPTION '用户名太长：服务器的登录名最多 63 个字节（%）。', p_name USING ERRCODE = '22023';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_name) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN', p_name);
  ELSIF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_name
                AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls))
     OR EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles gr ON gr.oid = m.roleid JOIN pg_roles mr ON mr.oid = m.member
                WHERE mr.rolname = p_name AND gr.rolname NOT IN (SELECT fd_role_prefix() || g2 FROM
                  unnest(ARRAY['admin', 'entry', 'dispatch', 'finance', 'readonly', 'staff', 'pending']) g2)) THEN
    RAISE EXCEPTION '服务器上的角色 % 有本程序以外的权限，不能用作用户的登录名。', p_name USING ERRCODE = '42501';
  END IF;
  FOREACH g IN ARRAY ARRAY['admin', 'entry', 'dispatch', 'finance', 'readonly', 'staff', 'owner', 'pending'] LOOP
    IF fd_role_prefix() || g <> want AND EXISTS (
        SELECT 1 FROM pg_auth_members m JOIN pg_roles gr ON gr.oid = m.roleid JOIN pg_roles mr ON mr.oid = m.member
        WHERE gr.rolname = fd_role_prefix() || g AND mr.rolname = p_name) THEN
      EXECUTE format('REVOKE %I FROM %I', fd_role_prefix() || g, p_name);
    END IF;
  END LOOP;
  IF NOT EXISTS (
      SELECT 1 FROM pg_auth_members m JOIN pg_roles gr ON gr.oid = m.roleid JOIN pg_roles mr ON mr.oid = m.member
      WHERE gr.rolname = want AND mr.rolname = p_name) THEN
    EXECUTE format('GRANT %I TO %I', want, p_name);
  END IF;
  EXECUTE format('ALTER ROLE %I %s', p_name, CASE WHEN p_active THEN 'LOGIN' ELSE 'NOLOGIN' END);
END $$;

CREATE OR REPLACE FUNCTION fd_set_secret(p_name text, p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM fd_check_secret(p_secret);
  EXECUTE format('ALTER ROLE %I PASSWORD %L', p_name, p_secret);
END $$;

CREATE OR REPLACE FUNCTION fd_account_add(p_login text, p_display text, p_station text, p_role text,
                                          p_active boolean, p_secret text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  r text;
  new_id bigint;
BEGIN
  PERFORM fd_require_admin();
  IF p_login IS NULL OR btrim(p_login) = '' OR btrim(p_login) <> p_login THEN
    RAISE EXCEPTION '用户名不能为空，前后也不能有空格。' USING ERRCODE = '22023';
  END IF;
  PERFORM fd_group_of(p_role);
  PERFORM fd_check_secret(p_secret);
  r := fd_role_name(p_login);
  IF EXISTS (SELECT 1 FROM app_user u WHERE fd_role_name(u.login_name) = r) THEN
    RAISE EXCEPTION '用户名 % 已经存在。', p_login USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
    RAISE EXCEPTION '服务器上已有登录名 %，请换一个用户名。', r USING ERRCODE = '22023';
  END IF;
  -- the account first: its login starts out waiting for the person's own password
  INSERT INTO app_user (login_name, display_name, station, role, pass_hash, active, must_change, created_at, changed_at)
  VALUES (p_login, p_display, p_station, p_role, NULL, CASE WHEN p_active THEN 1 ELSE 0 END, 1,
          localtimestamp(0), localtimestamp(0))
  RETURNING user_id INTO new_id;
  PERFORM fd_sync_login(r, p_role, p_active);
  PERFORM fd_set_secret(r, p_secret);
  RETURN new_id;
END $$;

CREATE OR REPLACE FUNCTION fd_account_update(p_id bigint, p_display text, p_station text, p_role text,
                                             p_active boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  u app_user%ROWTYPE;
BEGIN
  PERFORM fd_require_admin();
  PERFORM fd_group_of(p_role);
  SELECT * INTO u FROM app_user WHERE user_id = p_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION '该用户已被删除。' USING ERRCODE = '22023';
  END IF;
  IF u.role = '{R_ADMIN}' AND u.active = 1 AND (p_role <> '{R_ADMIN}' OR NOT p_active)
     AND NOT EXISTS (SELECT 1 FROM app_user WHERE role = '{R_ADMIN}' AND active = 1 AND user_id <> p_id) THEN
    RAISE EXCEPTION '至少要保留一个启用的管理员。' USING ERRCODE = '22023';
  END IF;
  UPDATE app_user SET display_name = p_display, station = p_station, role = p_role,
         active = CASE WHEN p_active THEN 1 ELSE 0 END, changed_at = localtimestamp(0)
  WHERE user_id = p_id;
  PERFORM fd_sync_login(fd_role_name(u.login_name), p_role, p_active);
END $$;

CREATE OR REPLACE FUNCTION fd_account_reset_password(p_id bigint, p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  u app_user%ROWTYPE;
BEGIN
  PERFORM fd_require_admin();
  SELECT * INTO u FROM app_user WHERE user_id = p_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION '该用户已被删除。' USING ERRCODE = '22023';
  END IF;
  UPDATE app_user SET must_change = 1, changed_at = localtimestamp(0) WHERE user_id = p_id;
  PERFORM fd_sync_login(fd_role_name(u.login_name), u.role, u.active = 1);
  PERFORM fd_set_secret(fd_role_name(u.login_name), p_secret);
END $$;

-- One's own password: the login of the session, nobody else's.
CREATE OR REPLACE FUNCTION fd_own_password(p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  me record;
BEGIN
  SELECT * INTO me FROM fd_whoami();
  IF NOT FOUND THEN
    RAISE EXCEPTION '服务器上没有登录名 % 的用户账号。', session_user USING ERRCODE = '42501';
  END IF;
  PERFORM fd_set_secret(session_user, p_secret);
  UPDATE app_user SET must_change = 0, changed_at = localtimestamp(0) WHERE user_id = me.user_id;
  -- the person's own password now: the role's rights come back
  PERFORM fd_sync_login(session_user, me.role, me.active = 1);
END $$;

-- Whoever marks an account's password as one to be changed (or as changed), its login
-- follows: waiting, or back in its role's group.
CREATE OR REPLACE FUNCTION fd_follow_must_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF NEW.must_change IS DISTINCT FROM OLD.must_change
     AND EXISTS (SELECT 1 FROM pg_roles WHERE rolname = fd_role_name(NEW.login_name)) THEN
    PERFORM fd_sync_login(fd_role_name(NEW.login_name), NEW.role, NEW.active = 1);
  END IF;
  RETURN NULL;
END $$;

-- The change log: the server's clock, the session's login and its account's station, whatever
-- the row said. The owner's own rows (those of changes made outside the program) keep their mark.
CREATE OR REPLACE FUNCTION fd_audit_stamp() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
  me record;
BEGIN
  NEW.log_time := date_trunc('second', clock_timestamp() AT TIME ZONE fd_clock_zone());
  NEW.unit_xact := pg_current_xact_id()::text::bigint;
  SELECT * INTO me FROM fd_whoami();
  IF FOUND THEN
    NEW.user_id := me.user_id;
    NEW.user_name := me.login_name;
    NEW.station := me.station;
  ELSE
    NEW.user_id := NULL;
    NEW.user_name := session_user;
    NEW.station := NULL;
  END IF;
  IF current_user <> fd_role_prefix() || 'owner' AND NEW.window_name = '{OUTSIDE}' THEN
    NEW.window_name := NULL;
  END IF;
  RETURN NEW;
END $$;

CREATE OR REPLACE FUNCTION fd_audit_frozen() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF current_user <> fd_role_prefix() || 'owner' THEN
    RAISE EXCEPTION '您没有修改或删除操作日志的权限：操作日志只能增加。' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END $$;

-- At the end of a unit of work that changed a note, a bill or an account without writing a
-- row of its own to the change log (the program always writes one): a row saying what
-- changed, marked as made outside the program and stamped like any other.
CREATE OR REPLACE FUNCTION fd_outside_log() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  before jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
  after jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
  lines text[] := '{}';
  field text;
BEGIN
  IF EXISTS (SELECT 1 FROM audit_log WHERE unit_xact = pg_current_xact_id()::text::bigint
             AND window_name IS DISTINCT FROM '{OUTSIDE}') THEN
    RETURN NULL;
  END IF;
  FOR field IN SELECT a.attname FROM pg_attribute a
               WHERE a.attrelid = TG_RELID AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum LOOP
    CONTINUE WHEN field = 'pass_hash';
    IF COALESCE(before -> field, 'null') IS DISTINCT FROM COALESCE(after -> field, 'null') THEN
      lines := lines || format('%s: %s → %s', field, COALESCE(before ->> field, '(空)'), COALESCE(after ->> field, '(空)'));
    END IF;
  END LOOP;
  INSERT INTO audit_log (window_name, table_name, record_key, action, changes)
  VALUES ('{OUTSIDE}', TG_ARGV[1], COALESCE(after, before) ->> TG_ARGV[0],
          CASE TG_OP WHEN 'INSERT' THEN '{A_CREATE}' WHEN 'UPDATE' THEN '{A_CHANGE}' ELSE '{A_DELETE}' END,
          array_to_string(lines, E'\n'));
  RETURN NULL;
END $$;

-- The steps the receiving station takes on another station's documents: a dispatcher (or
-- an administrator) there completes a bill that has departed for it, with its arrival time,
-- and marks the tickets on it and their notes arrived; later the handover of the goods ends
-- an arrived note's and its ticket's road. Nothing else of the row may change, and a
-- document in any other state stays as it is.
CREATE OR REPLACE FUNCTION fd_receiving_step(p_table text, p_old jsonb, p_new jsonb, p_place text) RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT pg_has_role(session_user, fd_role_prefix() || 'dispatch', 'MEMBER')
     OR p_old ->> 'rece_addr' IS DISTINCT FROM p_place THEN
    RETURN false;
  END IF;
  IF p_table = 'move_order' THEN
    RETURN (p_new - 'status' - 'end_date') = (p_old - 'status' - 'end_date')
       AND p_old ->> 'status' = '{DEPARTED}' AND p_new ->> 'status' = '{COMPLETED}' AND p_new ->> 'end_date' IS NOT NULL;
  END IF;
  -- a note and its ticket arrive with their bill, and end their road with the handover to
  -- the consignee (a partial handover holds the note, leaving it as it is)
  IF (p_new - 'status') <> (p_old - 'status')
     OR NOT ((p_old ->> 'status' IN ('{PROCESSED}', '{ARRIVED}') AND p_new ->> 'status' = '{ARRIVED}')
             OR (p_old ->> 'status' = '{ARRIVED}' AND p_new ->> 'status' = '{COMPLETED}')) THEN
    RETURN false;
  END IF;
  IF p_table = 'p_task_ticket' THEN
    RETURN EXISTS (
      SELECT 1 FROM move_ticket mt JOIN move_order b ON b.move_id = mt.move_id
      WHERE mt.ticket_id = (p_old ->> 'ticket_id')::bigint AND b.rece_addr = p_place
        AND b.status IN ('{DEPARTED}', '{COMPLETED}'));
  END IF;
  RETURN p_table = 'o_trans_order' AND EXISTS (
    SELECT 1 FROM p_task_ticket t JOIN move_ticket mt ON mt.ticket_id = t.ticket_id JOIN move_order b ON b.move_id = mt.move_id
    WHERE t.otrans_id = (p_old ->> 'otrans_id')::bigint AND b.rece_addr = p_place
      AND b.status IN ('{DEPARTED}', '{COMPLETED}'));
END $$;

-- Notes, tickets, bills and their lines are written by their own station only (the sending
-- place); the receiving station takes only the step above. Said in words
-- here, where row-level security would only leave the row out without a word.
CREATE OR REPLACE FUNCTION fd_station_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
  place text;
  row_new jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
  row_old jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
  sender_new text;
  sender_old text;
  parent_old boolean := true;
  what text;
BEGIN
  IF current_user = fd_role_prefix() || 'owner' OR current_setting('is_superuser') = 'on' THEN
    RETURN COALESCE(NEW, OLD);
  END IF;
  place := fd_my_place();
  IF place IS NULL THEN
    RAISE EXCEPTION '您没有写入单据的权限：您的账户没有站点，或它的站点不在服务站表里。请管理员在用户管理里给您设站点。'
      USING ERRCODE = '42501';
  END IF;
  IF TG_TABLE_NAME IN ('o_trans_order', 'p_task_ticket', 'move_order') THEN
    sender_new := row_new ->> 'send_addr';
    sender_old := row_old ->> 'send_addr';
    what := CASE TG_TABLE_NAME
              WHEN 'o_trans_order' THEN '托运单 NO.' || (COALESCE(row_old, row_new) ->> 'otrans_id')
              WHEN 'p_task_ticket' THEN '作业票 ' || (COALESCE(row_old, row_new) ->> 'ticket_id')
              ELSE '运输单 NO.' || (COALESCE(row_old, row_new) ->> 'move_id') END;
    IF TG_OP = 'UPDATE' AND sender_old IS DISTINCT FROM place
       AND fd_receiving_step(TG_TABLE_NAME, row_old, row_new, place) THEN
      RETURN NEW;
    END IF;
  ELSIF TG_TABLE_NAME = 'o_trans_detail' THEN
    SELECT o.send_addr INTO sender_new FROM o_trans_order o WHERE o.otrans_id = (row_new ->> 'otrans_id')::bigint;
    SELECT o.send_addr INTO sender_old FROM o_trans_order o WHERE o.otrans_id = (row_old ->> 'otrans_id')::bigint;
    parent_old := FOUND;
    what := '托运单 NO.' || (COALESCE(row_old, row_new) ->> 'otrans_id') || ' 的货品';
  ELSIF TG_TABLE_NAME = 'p_ticket_goods' THEN
    SELECT t.send_addr INTO sender_new FROM p_task_ticket t WHERE t.ticket_id = (row_new ->> 'ticket_id')::bigint;
    SELECT t.send_addr INTO sender_old FROM p_task_ticket t WHERE t.ticket_id = (row_old ->> 'ticket_id')::bigint;
    parent_old := FOUND;
    what := '作业票 ' || (COALESCE(row_old, row_new) ->> 'ticket_id') || ' 的货品';
  ELSE
    SELECT b.send_addr INTO sender_new FROM move_order b WHERE b.move_id = (row_new ->> 'move_id')::bigint;
    SELECT b.send_addr INTO sender_old FROM move_order b WHERE b.move_id = (row_old ->> 'move_id')::bigint;
    parent_old := FOUND;
    what := '运输单 NO.' || (COALESCE(row_old, row_new) ->> 'move_id') || ' 的装载';
  END IF;
  -- the lines of a document deleted just before in the same unit go with it
  IF TG_OP = 'DELETE' AND NOT parent_old THEN
    RETURN OLD;
  END IF;
  IF TG_OP <> 'INSERT' AND sender_old IS DISTINCT FROM place THEN
    RAISE EXCEPTION '您没有修改其他站点单据的权限：% 是%的单据，您的站点在%。', what, COALESCE(sender_old, '（未知站点）'), place
      USING ERRCODE = '42501';
  END IF;
  IF TG_OP <> 'DELETE' AND sender_new IS DISTINCT FROM place THEN
    RAISE EXCEPTION '您没有修改其他站点单据的权限：% 是%的单据，您的站点在%。', what, COALESCE(sender_new, '（未知站点）'), place
      USING ERRCODE = '42501';
  END IF;
  RETURN COALESCE(NEW, OLD);
END $$;

-- A counter only goes up, and stays the counter of its own table. It goes up by what one
-- save takes, never by a leap that would use up the numbers (the program numbers with int).
CREATE OR REPLACE FUNCTION fd_counter_up() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
  was bigint;
  now_ bigint;
BEGIN
  IF current_user = fd_role_prefix() || 'owner' OR current_setting('is_superuser') = 'on' THEN
    RETURN NEW;
  END IF;
  IF TG_TABLE_NAME = 'bhzt' THEN
    IF NEW.table_name IS DISTINCT FROM OLD.table_name OR NEW.table_num < OLD.table_num THEN
      RAISE EXCEPTION '您没有调低或挪用编号的权限：% 的编号只能增加。', OLD.table_name USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.table_name IS DISTINCT FROM OLD.table_name OR NEW.field_name IS DISTINCT FROM OLD.field_name
        OR NEW.a_number < OLD.a_number THEN
    RAISE EXCEPTION '您没有调低或挪用编号的权限：% 的编号只能增加。', OLD.table_name || '.' || OLD.field_name USING ERRCODE = '42501';
  END IF;
  IF TG_TABLE_NAME = 'bhzt' THEN
    was := OLD.table_num;
    now_ := NEW.table_num;
  ELSE
    was := OLD.a_number;
    now_ := NEW.a_number;
  END IF;
  IF now_ - COALESCE(was, 0) > {MAX_RAISE} OR now_ > 2147483647 THEN
    RAISE EXCEPTION '您没有这样调高编号的权限：% 的编号一次最多增加 {MAX_RAISE}，也不能超过 2147483647（现在是 %，要改成 %）。',
      OLD.table_name, was, now_ USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
)sql";

// Grants, row-level security and triggers: the owner's, run with the names of this
// database's roles (read from the setting the setup put them in, quoted with %I).
const char* const kRights = R"sql(
DO $$
DECLARE
  p text := fd_role_prefix();
  staff text := p || 'staff';
  t text;
  f record;
BEGIN
  -- nothing for anybody but what is granted below
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), staff);
  EXECUTE format('REVOKE ALL ON SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), staff);
  -- (the owner's own objects: what else is in the schema the setup has shut off already)
  FOREACH t IN ARRAY current_setting('freightdesk.setup_tables')::text[] LOOP
    EXECUTE format('REVOKE ALL ON %I FROM PUBLIC, %I, %I, %I, %I, %I, %I, %I', t,
                   staff, p || 'admin', p || 'entry', p || 'dispatch', p || 'finance', p || 'readonly', p || 'pending');
  END LOOP;
  FOR f IN SELECT c.oid::regclass AS name FROM pg_class c
           WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'S'
             AND c.relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) LOOP
    EXECUTE format('REVOKE ALL ON SEQUENCE %s FROM PUBLIC', f.name);
  END LOOP;
  FOR f IN SELECT p2.oid::regprocedure AS sig FROM pg_proc p2
           WHERE p2.pronamespace = current_schema()::regnamespace
             AND p2.proowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) LOOP
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f.sig);
  END LOOP;

  -- everyone reads what the windows show; an account's password hash nobody (on a server it
  -- holds nothing anyway: the password is the server's)
  FOREACH t IN ARRAY ARRAY['o_trans_order', 'o_trans_detail', 'p_task_ticket', 'p_ticket_goods', 'move_order',
      'move_ticket', 'stage', 'area', 'client', 'good_info', 'good_type', 'truck_info', 'driv_infor', 'bhzt',
      'admin_auto_num_table', 'fee_fieldtype', 'rb_table', 'rb_field', 'audit_log', 'arrival_line', 'road_exception',
      'note_notice', 'handover', 'note_cod', 'collection', 'collection_waiver', 'settlement', 'remittance',
      'cod_payment', 'draft_save'] LOOP
    EXECUTE format('GRANT SELECT ON %I TO %I', t, staff);
  END LOOP;
  -- a save says which draft it came from, so that a save whose answer was lost is looked up
  EXECUTE format('GRANT INSERT ON draft_save TO %I, %I', p || 'entry', p || 'dispatch');
  EXECUTE format('GRANT SELECT (user_id, login_name, display_name, station, role, active, must_change, created_at, '
                 'changed_at) ON app_user TO %I', staff);
  EXECUTE format('GRANT INSERT (log_time, user_id, user_name, station, window_name, table_name, record_key, action, '
                 'changes) ON audit_log TO %I', staff);
  EXECUTE format('GRANT EXECUTE ON FUNCTION fd_role_prefix(), fd_clock_zone(), fd_role_name(text), fd_whoami(), fd_my_place(), '
                 'fd_own_password(text), fd_receiving_step(text, jsonb, jsonb, text) TO %I', staff);
  -- a login waiting for its own password: in, who am I, and that password; nothing else
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), p || 'pending');
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), p || 'pending');
  EXECUTE format('GRANT EXECUTE ON FUNCTION fd_role_prefix(), fd_role_name(text), fd_whoami(), fd_own_password(text) TO %I',
                 p || 'pending');
  -- (and the counters' names, fixed words: a connection that sees no table at all would take
  -- the database for an empty one)
  EXECUTE format('GRANT SELECT (table_name) ON bhzt TO %I', p || 'pending');

  -- 管理员: the master data, the accounts (through the functions) and whole tables to back up
  FOREACH t IN ARRAY ARRAY['stage', 'area', 'client', 'good_info', 'good_type', 'truck_info', 'driv_infor',
      'fee_fieldtype', 'rb_table', 'rb_field'] LOOP
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON %I TO %I', t, p || 'admin');
  END LOOP;
  EXECUTE format('GRANT INSERT, UPDATE ON admin_auto_num_table TO %I, %I', p || 'admin', p || 'dispatch');
  FOREACH t IN ARRAY current_setting('freightdesk.setup_tables')::text[] LOOP
    EXECUTE format('GRANT SELECT ON %I TO %I', t, p || 'admin');
  END LOOP;
  FOR f IN SELECT c.oid::regclass AS name FROM pg_class c
           WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'S'
             AND c.relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) LOOP
    EXECUTE format('GRANT SELECT ON SEQUENCE %s TO %I', f.name, p || 'admin');
  END LOOP;
  EXECUTE format('GRANT EXECUTE ON FUNCTION fd_account_add(text, text, text, text, boolean, text), '
                 'fd_account_update(bigint, text, text, text, boolean), fd_account_reset_password(bigint, text) TO %I',
                 p || 'admin');
  -- 录单员: notes and their goods lines, and the notes' counters
  EXECUTE format('GRANT INSERT, UPDATE, DELETE ON o_trans_order, o_trans_detail TO %I', p || 'entry');
  EXECUTE format('GRANT UPDATE ON bhzt TO %I, %I', p || 'entry', p || 'dispatch');
  -- 调度员: processing (a note's status, its ticket), bills, departure and completion
  EXECUTE format('GRANT UPDATE (status) ON o_trans_order TO %I', p || 'dispatch');
  EXECUTE format('GRANT INSERT ON p_task_ticket, p_ticket_goods TO %I', p || 'dispatch');
  EXECUTE format('GRANT UPDATE (status) ON p_task_ticket TO %I', p || 'dispatch');
  EXECUTE format('GRANT INSERT, UPDATE, DELETE ON move_order TO %I', p || 'dispatch');
  EXECUTE format('GRANT INSERT, DELETE ON move_ticket TO %I', p || 'dispatch');
  -- and at the receiving end: the arrival counted, the exceptions and their ends, the
  -- consignee's notices and the handovers
  EXECUTE format('GRANT INSERT ON arrival_line, road_exception, note_notice, handover TO %I', p || 'dispatch');
  EXECUTE format('GRANT UPDATE (state, outcome, amount, closed_by, closed_at, close_remark) ON road_exception TO %I',
                 p || 'dispatch');
  -- the money: a note's 代收货款 by those who enter it; what the consignee pays, the waivers and
  -- the day's settlement by the clerk at the handover; the settlements' confirmation, the
  -- remittances and the payments to shippers by 财务; each 代收货款's step by both
  EXECUTE format('GRANT INSERT, DELETE ON note_cod TO %I', p || 'entry');
  EXECUTE format('GRANT UPDATE (amount_fen, fee_fen) ON note_cod TO %I', p || 'entry');
  EXECUTE format('GRANT UPDATE (state, remittance_id, payment_id) ON note_cod TO %I, %I', p || 'dispatch', p || 'finance');
  EXECUTE format('GRANT INSERT ON collection, collection_waiver, settlement TO %I', p || 'dispatch');
  EXECUTE format('GRANT UPDATE (settlement_id) ON collection TO %I, %I', p || 'dispatch', p || 'finance');
  EXECUTE format('GRANT INSERT ON collection_waiver TO %I', p || 'finance');
  EXECUTE format('GRANT UPDATE (state, confirmed_by, confirmed_at, reason) ON settlement TO %I', p || 'finance');
  EXECUTE format('GRANT INSERT ON remittance, cod_payment TO %I', p || 'finance');
  EXECUTE format('GRANT UPDATE (state, received_fen, confirmed_by, confirmed_at, remark) ON remittance TO %I', p || 'finance');
  -- 财务: the cells of a bill that 运输单统计 lets them correct
  EXECUTE format('GRANT UPDATE ({FINANCE_BILL_COLUMNS}) ON move_order TO %I', p || 'finance');

  -- the counters: the notes' by those who enter notes, the bills' and the tickets' by dispatch
  EXECUTE format('CREATE POLICY fd_entry_counters ON bhzt FOR UPDATE TO %I USING (true) '
                 'WITH CHECK (table_name IN ({NOTE_COUNTERS}))', p || 'entry');
  EXECUTE format('CREATE POLICY fd_dispatch_counters ON bhzt FOR UPDATE TO %I USING (true) '
                 'WITH CHECK (table_name IN ({BILL_COUNTERS}))', p || 'dispatch');
  EXECUTE format('CREATE POLICY fd_ticket_number ON admin_auto_num_table FOR INSERT TO %I '
                 'WITH CHECK (table_name = ''P_Task_ticket'' AND field_name = ''ticket_id'')', p || 'dispatch');
  EXECUTE format('CREATE POLICY fd_ticket_number_up ON admin_auto_num_table FOR UPDATE TO %I USING (true) '
                 'WITH CHECK (table_name = ''P_Task_ticket'' AND field_name = ''ticket_id'')', p || 'dispatch');
  EXECUTE format('CREATE POLICY fd_admin_numbers ON admin_auto_num_table FOR ALL TO %I USING (true) WITH CHECK (true)',
                 p || 'admin');
END $$;

-- Row-level security: a new or changed note, ticket or bill is of one's own station (its
-- sending place) or, for the receiving station's steps, comes to it; reading stays open.
-- The old row's station is checked by fd_station_guard, which says what was refused.
ALTER TABLE o_trans_order ENABLE ROW LEVEL SECURITY;
ALTER TABLE p_task_ticket ENABLE ROW LEVEL SECURITY;
ALTER TABLE move_order ENABLE ROW LEVEL SECURITY;
ALTER TABLE o_trans_detail ENABLE ROW LEVEL SECURITY;
ALTER TABLE p_ticket_goods ENABLE ROW LEVEL SECURITY;
ALTER TABLE move_ticket ENABLE ROW LEVEL SECURITY;
ALTER TABLE bhzt ENABLE ROW LEVEL SECURITY;
ALTER TABLE admin_auto_num_table ENABLE ROW LEVEL SECURITY;
ALTER TABLE arrival_line ENABLE ROW LEVEL SECURITY;
ALTER TABLE road_exception ENABLE ROW LEVEL SECURITY;
ALTER TABLE note_notice ENABLE ROW LEVEL SECURITY;
ALTER TABLE handover ENABLE ROW LEVEL SECURITY;
ALTER TABLE note_cod ENABLE ROW LEVEL SECURITY;
ALTER TABLE collection ENABLE ROW LEVEL SECURITY;
ALTER TABLE collection_waiver ENABLE ROW LEVEL SECURITY;
ALTER TABLE settlement ENABLE ROW LEVEL SECURITY;
ALTER TABLE remittance ENABLE ROW LEVEL SECURITY;
ALTER TABLE cod_payment ENABLE ROW LEVEL SECURITY;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['o_trans_order', 'p_task_ticket', 'move_order', 'o_trans_detail', 'p_ticket_goods',
      'move_ticket', 'bhzt', 'admin_auto_num_table', 'arrival_line', 'road_exception', 'note_notice', 'handover',
      'note_cod', 'collection', 'collection_waiver', 'settlement', 'remittance', 'cod_payment'] LOOP
    EXECUTE format('CREATE POLICY fd_read ON %I FOR SELECT USING (true)', t);
  END LOOP;
  FOREACH t IN ARRAY ARRAY['o_trans_order', 'p_task_ticket', 'move_order'] LOOP
    EXECUTE format('CREATE POLICY fd_add ON %I FOR INSERT WITH CHECK (send_addr = (SELECT fd_my_place()))', t);
    EXECUTE format('CREATE POLICY fd_change ON %I FOR UPDATE USING (true) '
                   'WITH CHECK (send_addr = (SELECT fd_my_place()) OR rece_addr = (SELECT fd_my_place()))', t);
    EXECUTE format('CREATE POLICY fd_remove ON %I FOR DELETE USING (true)', t);
  END LOOP;
END $$;
CREATE POLICY fd_add ON o_trans_detail FOR INSERT WITH CHECK (EXISTS (SELECT 1 FROM o_trans_order o
  WHERE o.otrans_id = o_trans_detail.otrans_id AND o.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_change ON o_trans_detail FOR UPDATE USING (true) WITH CHECK (EXISTS (SELECT 1 FROM o_trans_order o
  WHERE o.otrans_id = o_trans_detail.otrans_id AND o.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_remove ON o_trans_detail FOR DELETE USING (true);
CREATE POLICY fd_add ON p_ticket_goods FOR INSERT WITH CHECK (EXISTS (SELECT 1 FROM p_task_ticket t
  WHERE t.ticket_id = p_ticket_goods.ticket_id AND t.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_add ON move_ticket FOR INSERT WITH CHECK (EXISTS (SELECT 1 FROM move_order b
  WHERE b.move_id = move_ticket.move_id AND b.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_remove ON move_ticket FOR DELETE USING (true);
-- the receiving station's records: written by the station the goods came to, of what came to it
CREATE POLICY fd_add ON arrival_line FOR INSERT WITH CHECK (place = (SELECT fd_my_place()) AND EXISTS (
  SELECT 1 FROM move_order b WHERE b.move_id = arrival_line.move_id AND b.rece_addr = arrival_line.place));
CREATE POLICY fd_add ON road_exception FOR INSERT WITH CHECK (place = (SELECT fd_my_place()));
-- (USING true: another station's exception is refused with an error, not passed over unseen)
CREATE POLICY fd_change ON road_exception FOR UPDATE USING (true) WITH CHECK (place = (SELECT fd_my_place()));
CREATE POLICY fd_add ON note_notice FOR INSERT WITH CHECK (place = (SELECT fd_my_place()) AND EXISTS (
  SELECT 1 FROM o_trans_order o WHERE o.otrans_id = note_notice.otrans_id AND o.rece_addr = note_notice.place));
CREATE POLICY fd_add ON handover FOR INSERT WITH CHECK (place = (SELECT fd_my_place()) AND EXISTS (
  SELECT 1 FROM o_trans_order o WHERE o.otrans_id = handover.otrans_id AND o.rece_addr = handover.place));
-- the money: a note's 代收货款 set by its own station, moved on by the stations at either end;
-- collections and settlements by the station the goods came to, a clerk's own; remittances
-- made by the station that collected and confirmed by the one they go to; payments by the
-- shipper's station. (USING true: another's row is refused with an error, not passed over.)
CREATE POLICY fd_add ON note_cod FOR INSERT WITH CHECK (EXISTS (SELECT 1 FROM o_trans_order o
  WHERE o.otrans_id = note_cod.otrans_id AND o.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_change ON note_cod FOR UPDATE USING (true) WITH CHECK (EXISTS (SELECT 1 FROM o_trans_order o
  WHERE o.otrans_id = note_cod.otrans_id AND (SELECT fd_my_place()) IN (o.send_addr, o.rece_addr)));
CREATE POLICY fd_remove ON note_cod FOR DELETE USING (EXISTS (SELECT 1 FROM o_trans_order o
  WHERE o.otrans_id = note_cod.otrans_id AND o.send_addr = (SELECT fd_my_place())));
CREATE POLICY fd_add ON collection FOR INSERT WITH CHECK (place = (SELECT fd_my_place())
  AND clerk = (SELECT w.login_name FROM fd_whoami() w));
CREATE POLICY fd_change ON collection FOR UPDATE USING (true) WITH CHECK (place = (SELECT fd_my_place()));
CREATE POLICY fd_add ON collection_waiver FOR INSERT WITH CHECK (place = (SELECT fd_my_place()));
CREATE POLICY fd_add ON settlement FOR INSERT WITH CHECK (place = (SELECT fd_my_place())
  AND clerk = (SELECT w.login_name FROM fd_whoami() w));
CREATE POLICY fd_change ON settlement FOR UPDATE USING (true) WITH CHECK (place = (SELECT fd_my_place()));
CREATE POLICY fd_add ON remittance FOR INSERT WITH CHECK (from_place = (SELECT fd_my_place()));
CREATE POLICY fd_change ON remittance FOR UPDATE USING (true) WITH CHECK (to_place = (SELECT fd_my_place()));
CREATE POLICY fd_add ON cod_payment FOR INSERT WITH CHECK (place = (SELECT fd_my_place()));

CREATE TRIGGER fd_audit_stamp BEFORE INSERT ON audit_log FOR EACH ROW EXECUTE FUNCTION fd_audit_stamp();
CREATE TRIGGER fd_audit_frozen BEFORE UPDATE OR DELETE ON audit_log FOR EACH ROW EXECUTE FUNCTION fd_audit_frozen();
CREATE TRIGGER fd_audit_frozen_truncate BEFORE TRUNCATE ON audit_log FOR EACH STATEMENT EXECUTE FUNCTION fd_audit_frozen();

CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON o_trans_order FOR EACH ROW EXECUTE FUNCTION fd_station_guard();
CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON o_trans_detail FOR EACH ROW EXECUTE FUNCTION fd_station_guard();
CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON p_task_ticket FOR EACH ROW EXECUTE FUNCTION fd_station_guard();
CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON p_ticket_goods FOR EACH ROW EXECUTE FUNCTION fd_station_guard();
CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON move_order FOR EACH ROW EXECUTE FUNCTION fd_station_guard();
CREATE TRIGGER fd_station_guard BEFORE INSERT OR UPDATE OR DELETE ON move_ticket FOR EACH ROW EXECUTE FUNCTION fd_station_guard();

CREATE TRIGGER fd_counter_up BEFORE UPDATE ON bhzt FOR EACH ROW EXECUTE FUNCTION fd_counter_up();
CREATE TRIGGER fd_counter_up BEFORE UPDATE ON admin_auto_num_table FOR EACH ROW EXECUTE FUNCTION fd_counter_up();

CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON o_trans_order
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('otrans_id', 'O_Trans_order');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON o_trans_detail
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('id', 'O_Trans_detail');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON move_order
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('move_id', 'Move_order');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON move_ticket
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('move_ticket_id', 'Move_ticket');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON road_exception
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('exception_id', 'road_exception');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON handover
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('handover_id', 'handover');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON note_cod
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('otrans_id', 'note_cod');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON collection
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('collection_id', 'collection');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON settlement
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('settlement_id', 'settlement');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON remittance
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('remittance_id', 'remittance');
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON cod_payment
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('payment_id', 'cod_payment');
CREATE TRIGGER fd_follow_must_change AFTER UPDATE OF must_change ON app_user FOR EACH ROW EXECUTE FUNCTION fd_follow_must_change();
CREATE CONSTRAINT TRIGGER fd_outside_log AFTER INSERT OR UPDATE OR DELETE ON app_user
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fd_outside_log('user_id', 'app_user');
)sql";

// Before the rights are laid down again (a second run), the ones laid down before go.
const char* const kClearRights = R"sql(
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT pol.polname, c.relname FROM pg_policy pol JOIN pg_class c ON c.oid = pol.polrelid
           WHERE c.relnamespace = current_schema()::regnamespace AND pol.polname LIKE 'fd\_%' LOOP
    EXECUTE format('DROP POLICY %I ON %I', r.polname, r.relname);
  END LOOP;
  FOR r IN SELECT t.tgname, c.relname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid
           WHERE c.relnamespace = current_schema()::regnamespace AND t.tgname LIKE 'fd\_%' AND NOT t.tgisinternal LOOP
    EXECUTE format('DROP TRIGGER %I ON %I', r.tgname, r.relname);
  END LOOP;
END $$;
)sql";

// Runs one statement with bound values and leaves its error in error.
bool run(Database& db, const QString& sql, const QVariantList& binds, QString* error) {
    return db.exec(sql, binds, error);
}

// Placeholders are filled first, then the text is split and each piece runs without binds. The
// first failing statement stops the rest and its error is returned; what ran before stays in the
// caller's transaction.
bool runAll(Database& db, const QString& text, QString* error) {
    for (const QString& sql : statements(withWords(text)))
        if (!run(db, sql, {}, error))
            return false;
    return true;
}

// The first column of every row, as text and in the query's order. A query with no rows gives an
// empty list.
QStringList column(Database& db, const QString& sql, const QVariantList& binds = {}) {
    QStringList out;
    QSqlQuery q = db.select(sql, binds);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Asks whether the role the connection acts as has rolsuper. setUp refuses to go on without it,
// because creating roles, moving ownership and reading pg_authid need a superuser.
bool isSuperuser(Database& db) {
    return db.scalar(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"))
        .toBool();
}

// Only ASCII letters change, as in fd_role_name's translate(): clerk2 becomes CLERK2. Every group
// suffix (owner, staff, admin, entry, dispatch, finance, readonly, pending) is in small letters,
// so a login role made this way never shares a name with a group role.
QString asciiUpper(const QString& login) {
    // a-z only, as the server's fd_role_name does: other letters have no case both agree on
    QString upper = login;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return upper;
}

// The prefix of the roles: the one laid down before, else the database's name.
QString prefixOf(Database& db) {
    // After a first setup, fd_whoami exists and the prefix is read back from fd_role_prefix, which
    // setUp creates only once. A later run therefore keeps the same prefix whatever the database
    // is now called.
    if (personLogins(db))
        return db.scalar(QStringLiteral("SELECT fd_role_prefix()")).toString();
    // Before any setup the prefix is the database's name and a dot: a database freight gives
    // freight., so the roles become freight.owner, freight.admin, freight.CLERK2 and so on.
    return db.scalar(QStringLiteral("SELECT current_database()")).toString() + QLatin1Char('.');
}

// A text array as the server reads it ('{"a","b"}'), for names handed to a DO block.
QString arrayText(const QStringList& items) {
    // Backslashes are doubled before quotes are escaped, so the backslash put in front of a quote
    // is not doubled again. For example, the items a and b"c become {"a","b\"c"}.
    QStringList quoted;
    for (QString s : items)
        quoted << QLatin1Char('"') +
                      s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                          .replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                      QLatin1Char('"');
    // Every element is quoted, so commas, spaces and braces inside a name stay part of that
    // element when the server reads the array.
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The lower-cased names of every table the program's schema defines. The catalog queries and the
// freightdesk.setup_tables setting use this list.
QStringList programTables() {
    QStringList tables;
    for (const TableDef& t : schema::tables())
        tables << pg(t.name);
    return tables;
}

// Roles other than ours (and other than superusers) that own the program's tables, the
// database or its schema, or hold rights on the tables or the schema: the shared role of an
// older set-up. (A role that may only connect, such as PgBouncer's, is none of these.)
QStringList otherRoles(Database& db, const QString& prefix, bool superusers) {
    // Gathers the owners and ACL grantees of the program's tables, the database's owner, and the
    // schema's owner and grantees. Of these it keeps the roles whose rolsuper equals superusers,
    // leaving out the role running the setup, any role starting with the prefix, and pg_ roles.
    // plan asks with false for the roles to strip; setUp asks with true for the superusers it can
    // only warn about.
    return column(
        db,
        QStringLiteral(
            "WITH ours AS (SELECT c.relowner, c.relacl FROM pg_class c "
            "  WHERE c.relnamespace = current_schema()::regnamespace AND c.relname = ANY "
            "(?::text[])), "
            "holders AS ("
            "  SELECT relowner AS who FROM ours"
            "  UNION SELECT (aclexplode(relacl)).grantee FROM ours WHERE relacl IS NOT NULL"
            "  UNION SELECT datdba FROM pg_database WHERE datname = current_database()"
            "  UNION SELECT nspowner FROM pg_namespace WHERE oid = current_schema()::regnamespace"
            "  UNION SELECT (aclexplode(nspacl)).grantee FROM pg_namespace"
            "    WHERE oid = current_schema()::regnamespace AND nspacl IS NOT NULL) "
            "SELECT r.rolname FROM holders h JOIN pg_roles r ON r.oid = h.who "
            "WHERE r.rolsuper = ? AND r.rolname <> current_user AND left(r.rolname, length(?)) <> "
            "? "
            "AND r.rolname NOT LIKE 'pg\\_%' ORDER BY r.rolname"),
        {arrayText(programTables()), superusers, prefix, prefix});
}

} // namespace

// Built from the settings alone, without asking the server. It matches prefixOf's first-run value
// when the settings' name is the connected database's name.
QString rolePrefix(const DatabaseSettings& s) {
    return s.name + QLatin1Char('.');
}

// The client-side twin of fd_role_name: settings named freight and login clerk2 give
// freight.CLERK2, the role that person's connection logs in as.
QString loginRole(const DatabaseSettings& s, const QString& login) {
    return rolePrefix(s) + asciiUpper(login);
}

// An embedded database has no server roles. On a server, fd_whoami() exists only after setUp has
// laid down kFunctions, so finding it means accounts already log in as their own roles.
bool personLogins(Database& db) {
    if (db.settings().isEmbedded())
        return false;
    return db.scalar(QStringLiteral("SELECT to_regprocedure('fd_whoami()') IS NOT NULL")).toBool();
}

// Makes the SCRAM-SHA-256 verifier on the client through libpq, using the open connection, so the
// password itself never appears in a statement or a server log. fd_check_secret on the server
// accepts only this form. On any failure it returns an empty string with error set.
QString passwordVerifier(Database& db, const QString& role, const QString& password,
                         QString* error) {
    const QSqlDatabase c = db.connection();
    // The driver handle is only asked for on an open connection. A closed one leaves an invalid
    // QVariant, and the check below then reports no connection.
    const QVariant handle = c.isOpen() ? c.driver()->handle() : QVariant();
    // Qt's driver names the handle by libpq's struct (pg_conn*), older ones by its typedef
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        fail(error, QStringLiteral("没有连接数据库服务器，无法设置密码：%1").arg(db.lastError()));
        return {};
    }
    // The QVariant holds the PGconn pointer itself, so its data is read as a pointer to that
    // pointer. The connection stays owned by the Qt driver.
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    // Naming the algorithm keeps the choice away from the server's password_encryption setting and
    // matches the pattern fd_check_secret requires.
    char* made = PQencryptPasswordConn(conn, password.toUtf8().constData(),
                                       role.toUtf8().constData(), "scram-sha-256");
    if (!made) {
        fail(error, QStringLiteral("无法设置密码：%1")
                        .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
        return {};
    }
    // The verifier is ASCII text. It is copied into a QString before PQfreemem releases libpq's
    // buffer.
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    return verifier;
}

namespace {
// The lines of a DO block that give the database the sessions' settings (the program's own
// constants; the database's name comes from the server).
QString sessionSettings() {
    QString lines;
    for (const auto& [name, value] : PostgresDialect::databaseSettings())
        lines +=
            QStringLiteral(
                "\n  EXECUTE format('ALTER DATABASE %I SET %1 = %L', current_database(), '%2');")
                .arg(name, value);
    return lines;
}
} // namespace

// Proves that role and password can log in by opening a connection of its own. The result of open
// is returned, and the server's message goes to error.
bool checkLogin(const DatabaseSettings& s, const QString& role, const QString& password,
                QString* error) {
    DatabaseSettings as = s;
    as.user = role;
    as.password = password;
    // A name made unique with a UUID, so this check never replaces or reuses another named
    // connection of the program.
    const QString name =
        QStringLiteral("freightdesk-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // The QSqlDatabase lives only in this inner block, so no copy of it is left when
        // removeDatabase runs below, as Qt requires before a connection is removed.
        QSqlDatabase c = addServerDatabase(name);
        // The same settings, with the user and password swapped for the ones to check.
        PostgresDialect().configure(c, as);
        ok = c.open();
        if (!ok && error)
            *error = c.lastError().text().trimmed();
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Looks without changing anything. It finds out whether the setup role is a superuser, whether a
// setup has already run, which other roles hold rights, how many accounts exist, and which
// administrator needs an initial password. setUp calls it first and acts on its answer.
SetupPlan plan(Database& admin, QString* error) {
    SetupPlan p;
    if (admin.settings().isEmbedded()) {
        fail(error, QStringLiteral("这是嵌入式数据库，不是服务器。"));
        return p;
    }
    if (!admin.ensureOpen()) {
        fail(error, admin.lastError());
        return p;
    }
    // Everything after this needs an open connection, which ensureOpen gave above.
    p.superuser = isSuperuser(admin);
    p.secured = personLogins(admin);
    // The same prefix setUp will use, so the roles made under it are not counted as foreign.
    const QString prefix = prefixOf(admin);
    // Non-superuser roles only: setUp strips these of every right. Superusers are asked for
    // separately.
    p.oldRoles = otherRoles(admin, prefix, false);
    p.accounts = admin.scalar(QStringLiteral("SELECT COUNT(*) FROM app_user")).toInt();
    // An empty app_user means a new database. setUp will insert the default user as its first
    // administrator, who then needs the initial password.
    if (p.accounts == 0) {
        p.firstAdmin = LoginAccount::defaultUser();
        p.createsFirstAdmin = true;
        return p;
    }
    // the first active administrator, when their login has no password yet (pg_authid, which
    // only a superuser reads): the one who then sets everybody else's
    const QVariant login =
        admin.scalar(QStringLiteral("SELECT login_name FROM app_user WHERE role = ? AND active = 1 "
                                    "ORDER BY user_id LIMIT 1"),
                     {roleName(Role::Admin)});
    // Only a superuser can read pg_authid. For anyone else firstAdmin stays empty, and setUp
    // refuses such a role anyway.
    if (p.superuser && login.isValid()) {
        const QVariant has = admin.scalar(
            QStringLiteral("SELECT rolpassword IS NOT NULL FROM pg_authid WHERE rolname = ?"),
            {prefix + asciiUpper(login.toString())});
        // The first active administrator's login role has no password yet, so this run must give
        // it one.
        if (!has.toBool())
            p.firstAdmin = login.toString();
    }
    return p;
}

// Refuses an embedded database, a non-superuser or a missing first password before touching
// anything. It then creates missing tables, roles and ownership, lays down the owner's functions
// and rights, gives every account a login, clears the program's own hashes and writes its
// change-log row, all in one transaction committed at the end. Any failure returns false with the
// reason before that commit.
bool setUp(Database& admin, const QString& firstAdminPassword, SetupReport* report,
           QString* error) {
    SetupReport local;
    // Lines always go to r; when the caller wants no report, a local one collects them.
    SetupReport& r = report ? *report : local;
    QString err;
    if (admin.settings().isEmbedded())
        return fail(error, QStringLiteral("这是嵌入式数据库，不是服务器：它不需要这一步。"));
    // plan always returns a plan, so a failure shows up only as a non-empty err.
    const SetupPlan before = plan(admin, &err);
    if (!err.isEmpty())
        return fail(error, err);
    if (!before.superuser)
        return fail(
            error,
            QStringLiteral(
                "服务器角色 %1 不是超级用户：为每个人建立登录、收回旧角色的权限要由服务器管理员来做"
                "（例如 --admin-user postgres）。")
                .arg(admin.settings().user));
    // The login that will set everybody else's passwords must get one in this very run.
    if (!before.firstAdmin.isEmpty() && firstAdminPassword.isEmpty())
        return fail(error, QStringLiteral("需要管理员 %1 的初始密码。").arg(before.firstAdmin));
    // Read before the roles are made, so a first run gets the database's name and a later run
    // keeps the stored prefix.
    const QString prefix = prefixOf(admin);
    // The role that will own the database, the schema, the tables and every fd_ function, such as
    // freight.owner.
    const QString owner = prefix + QStringLiteral("owner");
    // readonly and dispatch are the longest group suffixes, at 8 bytes each, so if prefix plus
    // readonly fits, every group name fits. chopped(1) shows the prefix without its trailing dot.
    if (QByteArray(prefix.toUtf8() + "readonly").size() > kMaxRoleBytes)
        return fail(error,
                    QStringLiteral("数据库名 %1 太长：服务器角色的名字要以它开头，最多 %2 个字节。")
                        .arg(prefix.chopped(1))
                        .arg(kMaxRoleBytes));
    // Asked before ownership moves to the owner below. Afterwards these superusers would no longer
    // appear as owners.
    const QStringList superOwners = otherRoles(admin, prefix, true);

    // Every step below runs inside this one unit, and each early return leaves it uncommitted.
    Transaction unit(admin);
    if (!unit.isActive())
        return fail(error, admin.lastError());
    // the tables of a later version, and the column the change log tells units apart by
    QStringList created;
    // Tables that a later version of the schema defines are created here, and their names are
    // reported.
    if (!schema::createMissing(admin, &created, &err))
        return fail(error, err);
    if (!created.isEmpty())
        r.done << QStringLiteral("已建立数据表 %1。").arg(created.join(QStringLiteral("、")));
    // The schema's name is bound as a value and quoted on the server with quote_ident. Everything
    // made afterwards therefore finds names in that schema, then pg_catalog, then pg_temp. The
    // freightdesk.setup_* settings are local to this transaction (their true argument) and carry
    // the prefix, the table list and the old roles into the DO blocks.
    const QString schemaName = admin.scalar(QStringLiteral("SELECT current_schema()")).toString();
    // what the setup makes finds names in the program's schema only; the settings carry the
    // names into the DO blocks below as values, never as text of the statement
    // (a second run meets what the first made: the server's notices about that say nothing)
    if (!run(admin, QStringLiteral("SET LOCAL client_min_messages = warning"), {}, &err) ||
        !run(admin,
             QStringLiteral("ALTER TABLE audit_log ADD COLUMN IF NOT EXISTS unit_xact BIGINT"), {},
             &err) ||
        !run(admin,
             QStringLiteral("CREATE INDEX IF NOT EXISTS ix_audit_unit ON audit_log (unit_xact)"),
             {}, &err) ||
        !run(admin,
             QStringLiteral("SELECT set_config('search_path', quote_ident(?) || ', pg_catalog, "
                            "pg_temp', true)"),
             {schemaName}, &err) ||
        !run(admin, QStringLiteral("SELECT set_config('freightdesk.setup_prefix', ?, true)"),
             {prefix}, &err) ||
        !run(admin, QStringLiteral("SELECT set_config('freightdesk.setup_tables', ?, true)"),
             {arrayText(programTables())}, &err) ||
        !run(admin, QStringLiteral("SELECT set_config('freightdesk.setup_old', ?, true)"),
             {arrayText(before.oldRoles)}, &err))
        return fail(error, err);

    // the owner and the groups; the administrators hold the other groups, each group the staff's
    if (!run(admin, QStringLiteral(R"sql(DO $$
DECLARE
  p text := current_setting('freightdesk.setup_prefix');
  g text;
BEGIN
  FOREACH g IN ARRAY ARRAY['owner', 'staff', 'admin', 'entry', 'dispatch', 'finance', 'readonly', 'pending'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p || g) THEN
      EXECUTE format('CREATE ROLE %I NOLOGIN', p || g);
    END IF;
    EXECUTE format('ALTER ROLE %I NOLOGIN NOSUPERUSER NOCREATEDB NOREPLICATION NOBYPASSRLS INHERIT %s', p || g,
                   CASE WHEN g = 'owner' THEN 'CREATEROLE' ELSE 'NOCREATEROLE' END);
  END LOOP;
  FOREACH g IN ARRAY ARRAY['entry', 'dispatch', 'finance', 'readonly'] LOOP
    EXECUTE format('GRANT %I TO %I', p || g, p || 'admin');
    EXECUTE format('GRANT %I TO %I', p || 'staff', p || g);
  END LOOP;
  EXECUTE format('GRANT %I TO %I', p || 'staff', p || 'admin');
END $$)sql"),
             {}, &err))
        return fail(error, err);

    // what is in the schema that the program did not make: said, and run by nobody else
    const QStringList strangers =
        column(admin, QStringLiteral("SELECT p.oid::regprocedure::text || '（' || "
                                     "pg_get_userbyid(p.proowner) || '）' FROM pg_proc p "
                                     "WHERE p.pronamespace = current_schema()::regnamespace AND "
                                     "p.proname NOT LIKE 'fd\\_%' ORDER BY 1"));
    // The REVOKE ALL ON ALL FUNCTIONS ... FROM PUBLIC below also reaches these functions, so only
    // their owners can still run them. They are named in a warning, not dropped.
    if (!strangers.isEmpty())
        r.warnings << QStringLiteral("数据库里有不是本程序的函数：%"
                                     "1。除了它们的所有者，谁也不能再调用它们；请检查后删除。")
                          .arg(strangers.join(QStringLiteral("、")));
    // Revoking rights does not stop a trigger from firing, so foreign triggers keep running and
    // can only be reported.
    const QStringList strangeTriggers = column(
        admin, QStringLiteral(
                   "SELECT t.tgname || '（' || c.relname || '）' FROM pg_trigger t JOIN pg_class c "
                   "ON c.oid = t.tgrelid "
                   "WHERE c.relnamespace = current_schema()::regnamespace AND NOT t.tgisinternal "
                   "AND t.tgname NOT LIKE 'fd\\_%' ORDER BY 1"));
    if (!strangeTriggers.isEmpty())
        r.warnings << QStringLiteral("数据表上有不是本程序的触发器：%"
                                     "1。它们照样会执行，请检查后删除（DROP TRIGGER）。")
                          .arg(strangeTriggers.join(QStringLiteral("、")));
    // relkind r, v, m, p and f cover ordinary tables, views, materialized views, partitioned
    // tables and foreign tables. Any of these not in the program's list is reported.
    const QStringList strangeTables =
        column(admin,
               QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relnamespace = "
                              "current_schema()::regnamespace "
                              "AND c.relkind IN ('r', 'v', 'm', 'p', 'f') AND NOT (c.relname = ANY "
                              "(?::text[])) ORDER BY 1"),
               {arrayText(programTables())});
    if (!strangeTables.isEmpty())
        r.warnings << QStringLiteral("数据库里有不是本程序的表或视图：%1，没有改动。")
                          .arg(strangeTables.join(QStringLiteral("、")));

    // the owner owns the database, its schema and the program's tables; an fd_ function that
    // someone else made is dropped, never taken over (it would run with the owner's rights);
    // the old shared role loses every right here
    if (!run(admin,
             QStringLiteral(R"sql(DO $$
DECLARE
  o text := current_setting('freightdesk.setup_prefix') || 'owner';
  t text;
  f record;
BEGIN
  -- the sessions' settings are the database's own: none is sent after connecting%1
  EXECUTE format('ALTER DATABASE %I OWNER TO %I', current_database(), o);
  EXECUTE format('ALTER SCHEMA %I OWNER TO %I', current_schema(), o);
  FOREACH t IN ARRAY current_setting('freightdesk.setup_tables')::text[] LOOP
    EXECUTE format('ALTER TABLE %I OWNER TO %I', t, o);
  END LOOP;
  FOR f IN SELECT p.oid::regprocedure AS sig FROM pg_proc p
           WHERE p.pronamespace = current_schema()::regnamespace AND p.proname LIKE 'fd\_%'
             AND pg_get_userbyid(p.proowner) <> o LOOP
    EXECUTE format('DROP FUNCTION %s CASCADE', f.sig);
  END LOOP;
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM PUBLIC', current_schema());
  FOREACH t IN ARRAY current_setting('freightdesk.setup_old')::text[] LOOP
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM %I', current_database(), t);
    EXECUTE format('REVOKE ALL ON SCHEMA %I FROM %I', current_schema(), t);
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM %I', current_schema(), t);
    EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM %I', current_schema(), t);
    EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM %I', current_schema(), t);
  END LOOP;
END $$)sql")
                 .arg(sessionSettings()),
             {}, &err))
        return fail(error, err);
    // The DO block above took these roles' rights on the database, the schema and all its tables,
    // sequences and functions.
    if (!before.oldRoles.isEmpty())
        r.done << QStringLiteral(
                      "原来的共用角色 %1 "
                      "已不能连接这个数据库，也不能读写它的表。它若不再用于别的数据库，"
                      "可以删除（DROP ROLE），站点上它的密码（system.ini、.pgpass）也请删去。")
                      .arg(before.oldRoles.join(QStringLiteral("、")));
    // A superuser passes every check of the server, so revoking its rights changes nothing; the
    // only remedy is to stop using it.
    if (!superOwners.isEmpty())
        r.warnings << QStringLiteral(
                          "超级用户 %1 "
                          "原来拥有这个数据库或它的表：超级用户的权限收不回，谁有它的密码仍能连接、"
                          "做任何事。站点今后不要再用它：请改掉它的密码，并删去站点上保存的密码（sy"
                          "stem.ini、.pgpass）。")
                          .arg(superOwners.join(QStringLiteral("、")));

    // the rest is the owner's own: functions, grants, policies, triggers
    if (!run(admin, QStringLiteral("SET LOCAL ROLE %1").arg(Dialect::quoteIdentifier(owner)), {},
             &err))
        return fail(error, err);
    // The time zone is captured after SET LOCAL ROLE. fd_role_prefix and fd_clock_zone are created
    // only when missing, so later runs keep the first run's values. kClearRights must come first,
    // since kRights uses plain CREATE POLICY and CREATE TRIGGER, which fail on existing names.
    // kFunctions must come before kRights, whose grants and triggers name its functions. RESET
    // ROLE then returns to the superuser for the accounts.
    if (!run(admin,
             QStringLiteral(
                 "SELECT set_config('freightdesk.setup_zone', current_setting('TimeZone'), true)"),
             {}, &err) ||
        !run(admin, QStringLiteral(R"sql(DO $$
BEGIN
  -- the prefix and the clock's time zone stay as the first setup made them
  IF to_regprocedure('fd_role_prefix()') IS NULL THEN
    EXECUTE format('CREATE FUNCTION fd_role_prefix() RETURNS text LANGUAGE sql IMMUTABLE AS %L',
                   'SELECT ' || quote_literal(current_setting('freightdesk.setup_prefix')) || '::text');
  END IF;
  IF to_regprocedure('fd_clock_zone()') IS NULL THEN
    EXECUTE format('CREATE FUNCTION fd_clock_zone() RETURNS text LANGUAGE sql IMMUTABLE AS %L',
                   'SELECT ' || quote_literal(current_setting('freightdesk.setup_zone')) || '::text');
  END IF;
END $$)sql"),
             {}, &err) ||
        !runAll(admin, QString::fromUtf8(kClearRights), &err) ||
        !runAll(admin, QString::fromUtf8(kFunctions), &err) ||
        !runAll(admin, QString::fromUtf8(kRights), &err) ||
        !run(admin, QStringLiteral("RESET ROLE"), {}, &err))
        return fail(error, err);
    // secured tells a repeat run from a first one, and the report line differs accordingly.
    r.done << (before.secured
                   ? QStringLiteral("权限、行级安全策略和触发器已按本版本重新设置。")
                   : QStringLiteral(
                         "已建立所有者角色 "
                         "%1（不能登录）和各角色的组，设置了权限、行级安全策略和触发器。")
                         .arg(owner));

    // the accounts: a new database's first administrator, then a login for each account
    if (before.createsFirstAdmin &&
        !run(
            admin,
            QStringLiteral(
                "INSERT INTO app_user (login_name, display_name, station, role, pass_hash, active, "
                "must_change, created_at, changed_at) VALUES (?, ?, ?, ?, NULL, 1, 1, ?, ?)"),
            {before.firstAdmin, before.firstAdmin, admin.settings().station, roleName(Role::Admin),
             admin.dateValue(QDateTime::currentDateTime()),
             admin.dateValue(QDateTime::currentDateTime())},
            &err))
        return fail(error, err);
    // A copy of each account, read in full before the loop, which runs its own statements on the
    // same connection.
    struct Account {
        qint64 id;
        QString login, role;
        // True when the active column holds 1.
        bool active;
    };
    QList<Account> accounts;
    {
        QSqlQuery q = admin.select(QStringLiteral(
            "SELECT user_id, login_name, role, active FROM app_user ORDER BY user_id"));
        while (q.next())
            accounts << Account{q.value(0).toLongLong(), q.value(1).toString(),
                                q.value(2).toString(), q.value(3).toInt() == 1};
    }
    // Logins this run created, for the report.
    QStringList madeLogins;
    // Accounts go in user_id order, the order of the query above.
    for (const Account& a : accounts) {
        // The same name fd_role_name and loginRole give for this login.
        const QString role = prefix + asciiUpper(a.login);
        // fd_sync_login refuses more than 63 bytes too; checking here first lets the message tell
        // the person what to do. One failing account stops the whole setup.
        if (role.toUtf8().size() > kMaxRoleBytes)
            return fail(
                error,
                QStringLiteral(
                    "用户名 %1 太长：服务器的登录名（%2）最多 %3 个字节。请先在用户管理里停用它，"
                    "另建一个短些的用户名。")
                    .arg(a.login, role)
                    .arg(kMaxRoleBytes));
        // Asked before fd_sync_login, which creates a missing role, so that madeLogins lists only
        // the roles this run made.
        const bool existed =
            admin.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = ?"), {role})
                .toInt() > 0;
        // fd_sync_login creates the role NOLOGIN if missing. It refuses a role that has
        // superuser-like attributes or belongs to a group outside the program's. It then drops the
        // role from every program group but the wanted one (the pending group while must_change is
        // 1) and adds it to that group. LOGIN is set only for an active account.
        if (!run(admin, QStringLiteral("SELECT fd_sync_login(?, ?, ?)"), {role, a.role, a.active},
                 &err))
            return fail(error, QStringLiteral("用户 %1：%2").arg(a.login, err));
        if (!existed)
            madeLogins << role;
        // pg_authid is readable because a superuser runs this part. A login that already has a
        // password is left as it is, must_change included.
        const bool hasPassword =
            admin
                .scalar(QStringLiteral(
                            "SELECT rolpassword IS NOT NULL FROM pg_authid WHERE rolname = ?"),
                        {role})
                .toBool();
        // Skipped before the must_change update below, so a person's own working password is never
        // marked for change.
        if (hasPassword)
            continue;
        if (a.login == before.firstAdmin) {
            // The verifier is made on the client and handed to fd_set_secret, which checks its
            // form with fd_check_secret before ALTER ROLE ... PASSWORD.
            const QString secret = passwordVerifier(admin, role, firstAdminPassword, &err);
            if (secret.isEmpty() ||
                !run(admin, QStringLiteral("SELECT fd_set_secret(?, ?)"), {role, secret}, &err))
                return fail(error, err);
            r.done << QStringLiteral("管理员 %1 的初始密码已设置，第一次登录时须改成自己的密码。")
                          .arg(a.login);
        } else if (a.active) {
            r.waiting << a.login; // (a deactivated account gets its password when it comes back)
        }
        // Every login still without a password is marked must_change. When the value actually
        // changes, the fd_follow_must_change trigger moves the login into the pending group, so
        // the first administrator's initial password opens nothing but changing it. A value
        // already 1 fires nothing, and fd_sync_login above already chose the pending group for it.
        if (!run(admin, QStringLiteral("UPDATE app_user SET must_change = 1 WHERE user_id = ?"),
                 {a.id}, &err))
            return fail(error, err);
    }
    // Reported only when this run created logins; a repeat run normally makes none.
    if (!madeLogins.isEmpty())
        r.done << QStringLiteral("已为 %1 个用户建立服务器登录：%2。")
                      .arg(madeLogins.size())
                      .arg(madeLogins.join(QStringLiteral("、")));
    // the program's own hashes are not used on a server and were readable by every station
    int wiped = 0;
    // exec reports the number of rows it changed in wiped, which decides whether the report gets a
    // line.
    if (!admin.exec(
            QStringLiteral("UPDATE app_user SET pass_hash = NULL WHERE pass_hash IS NOT NULL"), {},
            &err, &wiped))
        return fail(error, err);
    if (wiped > 0)
        r.done << QStringLiteral(
                      "已删去数据库里 %1 个账号的程序密码散列：服务器上密码由服务器自己保管。")
                      .arg(wiped);
    // the setup's own row in the change log (stamped like any other)
    if (!run(admin,
             QStringLiteral(
                 "INSERT INTO audit_log (window_name, table_name, record_key, action, changes) "
                 "VALUES (?, ?, ?, ?, ?)"),
             {QStringLiteral("freightdesk --init"), QStringLiteral("app_user"), QString(),
              before.secured ? QStringLiteral("服务器设置") // run again
              : before.createsFirstAdmin
                  ? QStringLiteral("服务器初始设置") // a new database, its first administrator
                  : QStringLiteral("服务器转换"),    // an older one, from the shared role
              r.done.join(QLatin1Char('\n'))},
             &err))
        return fail(error, err);
    // Committing runs the deferred fd_outside_log triggers. The setup's change-log row written
    // just above carries this unit's transaction id and a window name other than the outside mark,
    // so they add no outside rows for the accounts changed here.
    if (!unit.commit(&err))
        return fail(error, err);
    // Reached only after the commit succeeded.
    return true;
}

} // namespace freight::server
