#include "server/SeedData.h"

#include "server/Database.h"

#include <array>

namespace kxserver {

namespace {

struct Book
{
    int id;
    const char *name;
    const char *kind;
};

// Four ETF account sets, one open-end fund and one management set: the account-set
// dialogs filter on the kind, so more than one kind must exist.
constexpr std::array<Book, 6> books = {{
    {1, "沪深300ETF", EtfBookKind},
    {2, "中证500ETF", EtfBookKind},
    {3, "创业板ETF", EtfBookKind},
    {4, "上证50ETF", EtfBookKind},
    {5, "稳健增长混合", "开放式基金"},
    {6, "公司自营管理", "管理账套"},
}};

struct Firm
{
    const char *code;
    const char *name;
};

constexpr std::array<Firm, 16> firms = {{
    {"1001", "华鼎证券股份有限公司"},
    {"1002", "东汇证券股份有限公司"},
    {"1003", "中联证券股份有限公司"},
    {"1005", "国盛泰证券有限责任公司"},
    {"1008", "长信达证券股份有限公司"},
    {"1011", "南方恒通证券有限责任公司"},
    {"1013", "兴业诚证券股份有限公司"},
    {"1016", "浙商融证券有限责任公司"},
    {"1020", "海岳证券股份有限公司"},
    {"1021", "招盈证券股份有限公司"},
    {"1025", "广源证券股份有限公司"},
    {"1030", "安和证券有限责任公司"},
    {"1032", "申通达证券股份有限公司"},
    {"1036", "银河源证券有限责任公司"},
    {"1040", "西部诚信证券股份有限公司"},
    {"1045", "北方鑫元证券有限责任公司"},
}};

constexpr std::array<const char *, 4> memberTypes = {"上交所会员", "深交所会员", "沪深两所会员",
                                                     "非会员"};

struct User
{
    const char *login;
    const char *name;
    bool admin;
};

constexpr std::array<User, 3> users = {{
    {"admin", "系统管理员", true},
    {"clerk", "张会计", false},
    {"viewer", "李查询", false},
}};

struct Grant
{
    const char *user;
    int book;
    int rights; // 1 edit, 2 delete; 0 = may see, may not change
};

// clerk edits but may not delete in set 1, does both in set 2 and only reads set 3;
// viewer reads sets 1 and 2. Set 4 is the administrator's alone.
constexpr std::array<Grant, 5> grants = {{
    {"clerk", 1, 1},
    {"clerk", 2, 3},
    {"clerk", 3, 0},
    {"viewer", 1, 0},
    {"viewer", 2, 0},
}};

bool run(Database &db, Statement &st, QString &error)
{
    const bool ok = st.step() == Statement::Step::Done;
    if (!ok)
        error = QStringLiteral("写入初始数据失败：%1").arg(db.errorText());
    st.reset();
    return ok;
}

bool seedBooks(Database &db, QString &error)
{
    Statement st = db.prepare("INSERT INTO account_set (id, name, kind) VALUES (?, ?, ?)");
    for (const Book &b : books) {
        st.bindInt(1, b.id);
        st.bindText(2, QString::fromUtf8(b.name));
        st.bindText(3, QString::fromUtf8(b.kind));
        if (!run(db, st, error))
            return false;
    }
    return true;
}

// Nine brokers per ETF set, drawn from the firms with a different stride per set so that
// the sets overlap in part: copying between them meets both new and existing codes.
bool seedBrokers(Database &db, QString &error)
{
    Statement st = db.prepare("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                              "l_qshylx) VALUES (?, ?, ?, ?, ?, ?)");
    int serial = 0;
    for (const Book &b : books) {
        if (QString::fromUtf8(b.kind) != QString::fromUtf8(EtfBookKind))
            continue;
        for (int k = 0; k < 9; ++k) {
            const int f = (b.id * 3 + k * (b.id % 2 ? 1 : 3)) % int(firms.size());
            ++serial;
            st.bindInt(1, b.id);
            st.bindText(2, QString::fromUtf8(firms[f].code));
            st.bindText(3, QString::fromUtf8(firms[f].name));
            st.bindText(4, QStringLiteral("%1").arg(200000 + f * 1379 + b.id * 17, 6, 10,
                                                    QLatin1Char('0')));
            if (serial % 4 == 0)
                st.bindText(5, QString());
            else
                st.bindText(5, QStringLiteral("08%1").arg(10000000 + serial * 7919, 8, 10,
                                                          QLatin1Char('0')));
            if (serial % 5 == 0)
                st.bindNull(6);
            else
                st.bindInt(6, serial % int(memberTypes.size()) + 1);
            if (!run(db, st, error))
                return false;
        }
    }
    return true;
}

bool seedUsers(Database &db, QString &error)
{
    for (const User &u : users) {
        if (!addUser(db, QString::fromUtf8(u.login), QString::fromUtf8(u.name), u.admin, error))
            return false;
    }
    // Users' ids are the store's to hand out; grants find them by login.
    Statement bg = db.prepare("INSERT INTO book_grant (user_id, book_id, rights) "
                              "SELECT id, ?, ? FROM app_user WHERE login = ?");
    for (const Grant &g : grants) {
        bg.bindInt(1, g.book);
        bg.bindInt(2, g.rights);
        bg.bindText(3, QString::fromUtf8(g.user));
        if (!run(db, bg, error))
            return false;
    }
    // The module window's own rights; the account-set rights then narrow them.
    Statement fg = db.prepare("INSERT INTO form_grant (user_id, form, rights) "
                              "SELECT id, ?, ? FROM app_user WHERE login = ?");
    const std::array<std::pair<const char *, int>, 2> formRights = {{{"clerk", 3}, {"viewer", 0}}};
    for (const auto &[user, rights] : formRights) {
        fg.bindText(1, QStringLiteral("TFrmETFQSXXSZ"));
        fg.bindInt(2, rights);
        fg.bindText(3, QString::fromUtf8(user));
        if (!run(db, fg, error))
            return false;
    }
    return true;
}

} // namespace

bool seedDictionaries(Database &db, QString &error)
{
    Statement st = db.prepare("INSERT INTO member_type (code, name, ord) VALUES (?, ?, ?)");
    int order = 0;
    for (const char *name : memberTypes) {
        ++order;
        st.bindInt(1, order);
        st.bindText(2, QString::fromUtf8(name));
        st.bindInt(3, order);
        if (!run(db, st, error))
            return false;
    }
    return true;
}

bool addUser(Database &db, const QString &login, const QString &name, bool admin, QString &error)
{
    Statement st = db.prepare("INSERT INTO app_user (login, name, is_admin) VALUES (?, ?, ?)");
    st.bindText(1, login);
    st.bindText(2, name);
    st.bindInt(3, admin ? 1 : 0);
    return run(db, st, error);
}

bool seedDemoData(Database &db, QString &error)
{
    return seedBooks(db, error) && seedDictionaries(db, error) && seedBrokers(db, error) &&
           seedUsers(db, error);
}

} // namespace kxserver
