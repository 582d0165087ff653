#pragma once

#include <QString>
#include <QTemporaryDir>

#include "core/db/app_settings.h"

namespace freight::test {

// A throwaway PostgreSQL cluster in a temporary folder, reached over a Unix socket only,
// for the lifetime of a test. When the server programs are missing or the cluster cannot
// start, ok() is false and reason() says why.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();

    bool ok() const { return m_ok; }
    QString reason() const { return m_reason; }

    // Creates an empty database and returns the settings that reach it.
    DatabaseSettings freshDatabase();

private:
    bool run(const QStringList& command, QString* output = nullptr);

    QTemporaryDir m_dir;
    QString m_bin, m_data;
    int m_port = 0;
    int m_databases = 0;
    bool m_ok = false;
    bool m_asPostgresUser = false;
    QString m_reason;
};

} // namespace freight::test
