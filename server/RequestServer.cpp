#include "server/RequestServer.h"

#include "server/AccessControl.h"
#include "server/BrokerReads.h"
#include "server/BrokerWrites.h"
#include "server/HostRequests.h"
#include "server/RequestContext.h"
#include "server/Schema.h"
#include "server/SeedData.h"
#include "server/SqliteDatabase.h"

#include <QDir>
#include <QStandardPaths>

#include <array>

namespace kxserver {

namespace {

struct Route
{
    const char *name;
    RequestHandler handler;
};

constexpr std::array<Route, 10> routes = {{
    {"ETFQSXXSZ_List", listBrokers},
    {"ETFQSXXSZ_Item", brokerItem},
    {"ETFQSXXSZ_Add", addBroker},
    {"ETFQSXXSZ_Edit", editBroker},
    {"ETFQSXXSZ_Del", deleteBrokers},
    {"ETFQSXXSZ_COPY", copyBrokers},
    {"SYS_BookList", bookList},
    {"SYS_Dictionary", dictionary},
    {"SYS_DBDate", databaseDate},
    {"SYS_FormGrant", formGrant},
}};

RequestHandler findHandler(const QString &name)
{
    for (const Route &r : routes) {
        if (name == QLatin1String(r.name))
            return r.handler;
    }
    return nullptr;
}

} // namespace

RequestServer::RequestServer(const QString &databasePath, const QString &userName,
                             ServerOptions options)
    : m_path(databasePath)
    , m_userName(userName)
    , m_options(options)
{
    ensureOpen();
}

RequestServer::RequestServer(std::unique_ptr<Database> database, const QString &userName)
    : m_userName(userName)
    , m_db(std::move(database))
{
    if (m_db) {
        m_path = m_db->path();
        if (!m_db->isOpen() || !prepareDatabase())
            m_db.reset();
    }
}

RequestServer::~RequestServer() = default;

bool RequestServer::isOpen() const
{
    return m_db && m_db->isOpen();
}

bool RequestServer::ensureOpen()
{
    if (isOpen())
        return true;
    if (m_path.isEmpty()) {
        m_openError = QStringLiteral("没有指定数据库文件");
        return false;
    }
    auto db = std::make_unique<Database>();
    if (!db->open(m_path, Database::Mode::ReadWriteCreate, m_options.busyTimeoutMs)) {
        m_openError = db->errorText();
        return false;
    }
    m_db = std::move(db);
    if (!prepareDatabase()) {
        m_db.reset();
        return false;
    }
    return true;
}

bool RequestServer::prepareDatabase()
{
    QString error;
    if (!migrateSchema(*m_db, schemaMigrations(), seedDemoData, error)) {
        m_openError = error;
        return false;
    }
    m_openError.clear();
    return true;
}

int RequestServer::execute(const QString &name, const QString &params, QByteArray &answer,
                           QString &error)
{
    answer.clear();
    error.clear();
    const RequestHandler handler = findHandler(name);
    if (!handler) {
        error = QStringLiteral("未知的请求“%1”").arg(name);
        return ErrorUnknownRequest;
    }
    RequestParams parsed;
    if (!parsed.parse(params, error))
        return ErrorBadParams;
    if (!ensureOpen()) {
        error = m_openError;
        return ErrorDatabase;
    }
    AccessControl access(*m_db);
    int code = 0;
    const std::optional<UserAccount> user = access.findUser(m_userName, code, error);
    if (!user)
        return code;
    RequestContext ctx{*m_db, access, *user, parsed, answer, error};
    const int rc = handler(ctx);
    if (rc < 0)
        answer.clear();
    else
        error.clear();
    return rc;
}

RequestTransport RequestServer::transport()
{
    return [this](const QString &name, const QString &params, QByteArray &answer, QString &error) {
        return execute(name, params, answer, error);
    };
}

QString RequestServer::defaultDatabasePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return QStringLiteral("kxhost.sqlite");
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("kxhost.sqlite"));
}

} // namespace kxserver
