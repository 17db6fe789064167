#include "ServerFixture.h"

#include <sqlite3.h>

#include <QDir>

#include <pugixml.hpp>

namespace kxtest {

std::vector<Row> answerRows(const QByteArray &answer)
{
    std::vector<Row> rows;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(answer.constData(), size_t(answer.size()));
    EXPECT_TRUE(parsed) << parsed.description() << " in " << answer.toStdString();
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='row']")) {
        Row row;
        for (const pugi::xml_attribute &a : n.node().attributes())
            row[a.name()] = a.value();
        rows.push_back(row);
    }
    return rows;
}

std::vector<Row> Reply::rows() const
{
    return answerRows(answer);
}

QString testTempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    if (root.isEmpty())
        return QDir::tempPath();
    QDir().mkpath(root);
    return root;
}

void ServerFixture::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>(testTempRoot() + "/server-XXXXXX");
    ASSERT_TRUE(m_dir->isValid());
    m_path = m_dir->filePath("kx.sqlite");
    ASSERT_TRUE(serverFor("admin").isOpen()) << serverFor("admin").openError().toStdString();
}

kxserver::RequestServer &ServerFixture::serverFor(const QString &user)
{
    std::unique_ptr<kxserver::RequestServer> &s = m_servers[user];
    if (!s)
        s = std::make_unique<kxserver::RequestServer>(m_path, user);
    return *s;
}

Reply ServerFixture::call(const QString &user, const QString &name, const QString &params)
{
    Reply r;
    r.result = serverFor(user).execute(name, params, r.answer, r.error);
    // Every failure explains itself to the user and answers nothing.
    if (r.result < 0) {
        EXPECT_FALSE(r.error.isEmpty()) << name.toStdString();
        EXPECT_TRUE(r.answer.isEmpty()) << name.toStdString();
    } else {
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    }
    return r;
}

namespace {

struct Connection
{
    sqlite3 *db = nullptr;
    explicit Connection(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Connection() { sqlite3_close(db); }

    std::string query(const std::string &sql) const
    {
        std::string out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return "error: " + std::string(sqlite3_errmsg(db));
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                out += t ? t : "<null>";
                out += i + 1 < sqlite3_column_count(st) ? "|" : "\n";
            }
        }
        sqlite3_finalize(st);
        return out;
    }
};

} // namespace

std::string ServerFixture::snapshot() const
{
    Connection c(m_path);
    return c.query("SELECT type, name, sql FROM sqlite_schema ORDER BY name") +
           c.query("SELECT * FROM broker ORDER BY L_ID") +
           c.query("SELECT * FROM account_set ORDER BY id") +
           c.query("SELECT * FROM dictionary ORDER BY kind, code") +
           c.query("SELECT * FROM app_user ORDER BY id") +
           c.query("SELECT * FROM book_grant ORDER BY user_id, book_id") +
           c.query("SELECT * FROM sqlite_sequence");
}

std::string ServerFixture::scalar(const std::string &sql) const
{
    std::string v = Connection(m_path).query(sql);
    if (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

int ServerFixture::brokerCount(int book) const
{
    return std::stoi(scalar("SELECT count(*) FROM broker WHERE l_ztbh = " + std::to_string(book)));
}

int ServerFixture::brokerId(int book, const std::string &code) const
{
    // Test-side SQL on test-chosen codes only.
    const std::string v = scalar("SELECT L_ID FROM broker WHERE l_ztbh = " + std::to_string(book) +
                                 " AND vc_qsdm = '" + code + "'");
    return v.empty() ? 0 : std::stoi(v);
}

QString xmlAttr(const QString &text)
{
    QString s = text.toHtmlEscaped(); // & < > "
    return s.replace('\'', "&apos;");
}

QString brokerParams(const QString &id, const QString &fund, const QString &code,
                     const QString &name, const QString &seat, const QString &reserve,
                     const QString &memberType)
{
    return QString("<?xml version=\"1.0\"?>\n<Param id=\"%1\" FundID=\"%2\" qsdm=\"%3\" "
                   "qsmc=\"%4\" xwhy=\"%5\" bfjzh=\"%6\" qshylx=\"%7\"/>\n")
        .arg(xmlAttr(id), xmlAttr(fund), xmlAttr(code), xmlAttr(name), xmlAttr(seat),
             xmlAttr(reserve), xmlAttr(memberType));
}

} // namespace kxtest
