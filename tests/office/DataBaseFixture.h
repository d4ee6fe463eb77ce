#pragma once
// A real embedded database in a folder of its own. Each TEST runs in its own
// process (ctest), so each gets a fresh server on its own folder.
#include "DataBaseMan.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "SqlConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class DataBaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Opens the database manager on the test folder.
    TDataBaseMan &Open();
    /// A second connection of our own, for looking behind the manager's back.
    TSqlConnection &Sql();
    /// Starts the server without the manager (to lay out an older database first).
    void StartServerOnly();
    /// The day log's lines so far, without their time stamps.
    QStringList LogLines();

    QTemporaryDir m_dir;
    std::unique_ptr<TFileLog> m_log;
    std::unique_ptr<TDataBaseMan> m_db;
    std::unique_ptr<TSqlConnection> m_sql;
};
