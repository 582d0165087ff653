#pragma once

class QWidget;

namespace freight {

class AppSettings;
class Database;

// 系统管理 → 数据备份: asks where, copies with progress, says where it went.
void backupCommand(QWidget* owner, Database& db, const AppSettings& settings);

// 系统管理 → 数据恢复: asks for the backup file and a confirmation, checks the file, keeps the
// current database as a dated copy and restores. closeWindows closes the windows that read
// the database first; false from it (a window kept open) stops the restore.
bool restoreCommand(QWidget* owner, Database& db, const AppSettings& settings,
                    bool (*closeWindows)(QWidget*));

} // namespace freight
