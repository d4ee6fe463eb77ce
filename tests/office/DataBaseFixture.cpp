/*
 * Sets up and takes down the log, the embedded server and the connections that the database tests
 * share, starting the server only when a test first needs it.
 */
#include "DataBaseFixture.h"

#include "DayLogFile.h"

#include <QDir>
#include <QFile>

void DataBaseTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_log = std::make_unique<TFileLog>(m_dir.filePath(QStringLiteral("day.log")));
    FileLog = m_log.get();
}

void DataBaseTest::TearDown()
{
    // Both connections close before the server stops. The log goes last, with FileLog cleared
    // first, so nothing logs through a dead pointer.
    m_sql.reset();
    m_db.reset();
    TEmbeddedServer::Stop();
    FileLog = nullptr;
    m_log.reset();
}

TDataBaseMan &DataBaseTest::Open()
{
    m_db = std::make_unique<TDataBaseMan>(m_dir.path());
    return *m_db;
}

void DataBaseTest::StartServerOnly()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("data/kiosk"));
    QDir(m_dir.path()).mkpath(QStringLiteral("share/english"));
    QFile::copy(QStringLiteral(":/ERRMSG"), m_dir.filePath(QStringLiteral("share/english/errmsg.sys")));
    TEmbeddedServer::Start(m_dir.path());
}

TSqlConnection &DataBaseTest::Sql()
{
    if (!m_sql) {
        // If Open has already started the server, this connection joins it.
        if (!TEmbeddedServer::Started())
            StartServerOnly();
        m_sql = std::make_unique<TSqlConnection>();
        m_sql->Open();
        m_sql->SelectDatabase(QStringLiteral("kiosk"));
    }
    return *m_sql;
}

QStringList DataBaseTest::LogLines()
{
    m_log->Flush(0, 0);
    return ReadDayLogLines(m_log->FileName());
}
