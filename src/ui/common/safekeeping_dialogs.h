#pragma once

class QWidget;

namespace freight {

class AppSettings;
class Database;

// The day's first start backs up the embedded database (with a progress window on a big
// file); a failure is told and does not stop the start.
void dailyBackupAtStart(Database& db, const AppSettings& settings);

// 系统管理 → 数据备份: asks where, copies with progress, says where it went.
void backupCommand(QWidget* owner, Database& db, const AppSettings& settings);

// 系统管理 → 数据恢复: asks for the backup file and a confirmation, checks the file, keeps the
// current database as a dated copy and restores. closeWindows closes the windows that read
// the database first; false from it (a window kept open) stops the restore.
bool restoreCommand(QWidget* owner, Database& db, const AppSettings& settings, bool (*closeWindows)(QWidget*));

} // namespace freight
