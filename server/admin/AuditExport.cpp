/*
 * Writes the rows of audit_log that match a request to a CSV or .xlsx file. exportAudit first
 * turns the request's texts into bounds and filters and refuses bad ones, then runs one ordered
 * query in a read transaction. CSV lines go out as rows arrive, while rows for .xlsx are collected
 * in memory and written by RepWriteXlsx at the end.
 */
#include "server/admin/AuditExport.h"

#include "hostlib/RepExportSource.h"
#include "hostlib/RepExportXlsx.h"
#include "server/BrokerHistory.h"
#include "server/Database.h"
#include "server/RequestParams.h"

#include <QSaveFile>

namespace kxserver {

namespace {

// Headings in the order of the SELECT below. The loops read column c under Titles[c], so a column
// added to one must be added to the other at the same place.
const char *const Titles[] = {"seq",    "at",      "user_login", "user_name", "request",
                              "action", "book_id", "record_id",  "code",      "changes",
                              "client", "ref_id",  "hash"};
constexpr int ColumnCount = int(std::size(Titles));

// Inner quotes are doubled before the outer ones are added, or those would be doubled too: a"b
// becomes "a""b".
QByteArray csvField(const QString &text)
{
    QString t = text;
    if (t.contains(QLatin1Char('"')) || t.contains(QLatin1Char(',')) ||
        t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t.toUtf8();
}

} // namespace

bool exportAudit(Database &db, const AuditExportRequest &request, int &rows, QString &error)
{
    rows = 0;
    const std::optional<QString> since = auditTimeFromLocal(request.since, false);
    // With true a date alone covers its whole day; the query tests at < ?2, so the bound itself is
    // left out.
    const std::optional<QString> until = auditTimeFromLocal(request.until, true);
    if (!since || !until) {
        error = QStringLiteral("时间格式不正确，应为 yyyy-MM-dd 或 yyyy-MM-dd HH:mm:ss");
        return false;
    }
    const std::optional<qint64> book = parseInteger(request.book);
    if (!request.book.isEmpty() && !book) {
        error = QStringLiteral("账套编号“%1”不是整数").arg(request.book);
        return false;
    }
    if (request.format != QLatin1String("csv") && request.format != QLatin1String("xlsx")) {
        error = QStringLiteral("--format 只能是 csv 或 xlsx");
        return false;
    }
    Transaction tx(db, Transaction::Kind::Read);
    Statement st = db.prepare(
        "SELECT seq, at, user_login, user_name, request, action, book_id, record_id, code, "
        "changes, client, ref_id, hash FROM audit_log "
        "WHERE (?1 = '' OR at >= ?1) AND (?2 = '' OR at < ?2) AND (?3 = '' OR user_login = ?3) "
        "AND (?4 = 0 OR book_id = ?5) ORDER BY seq");
    st.bindText(1, *since);
    st.bindText(2, *until);
    st.bindText(3, request.user);
    // A separate flag says whether to filter, so that account set 0 is not mistaken for no filter.
    st.bindInt(4, book ? 1 : 0);
    st.bindInt(5, book.value_or(0));
    if (!tx.isActive() || !st.isValid()) {
        error = db.errorText();
        return false;
    }
    QVector<kxlib::RepColumn> columns;
    for (const char *t : Titles)
        columns.append(kxlib::RepColumn(QString::fromLatin1(t), 120, Qt::AlignLeft));
    kxlib::RepMemorySource table(columns);
    // QSaveFile writes to a temporary file that replaces the target on commit. A return before
    // that leaves an existing file as it was; for .xlsx it is not opened.
    QSaveFile csv(request.path);
    const bool asCsv = request.format == QLatin1String("csv");
    if (asCsv) {
        if (!csv.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("无法写入文件“%1”：%2").arg(request.path, csv.errorString());
            return false;
        }
        QByteArray header("\xEF\xBB\xBF");
        for (int c = 0; c < ColumnCount; ++c)
            header += (c ? "," : "") + QByteArray(Titles[c]);
        csv.write(header + "\r\n");
    }
    Statement::Step step;
    while ((step = st.step()) == Statement::Step::Row) {
        std::vector<kxrt::Variant> values;
        QByteArray line;
        for (int c = 0; c < ColumnCount; ++c) {
            const QString v = st.isNull(c) ? QString() : st.columnText(c);
            if (asCsv)
                line += (c ? "," : "") + csvField(v);
            else
                values.emplace_back(v);
        }
        if (asCsv)
            csv.write(line + "\r\n");
        else
            table.AppendRow(values);
        ++rows;
    }
    if (step == Statement::Step::Error) {
        error = db.errorText();
        return false;
    }
    if (asCsv) {
        // Fails as well if an earlier write did, so the loop need not check each one.
        if (!csv.commit()) {
            error = QStringLiteral("无法写入文件“%1”：%2").arg(request.path, csv.errorString());
            return false;
        }
        return true;
    }
    kxlib::RepXlsxOptions options;
    options.path = request.path;
    options.title = QStringLiteral("审计日志");
    const kxlib::RepExportResult result = kxlib::RepWriteXlsx(table, options);
    if (!result.ok()) {
        error = result.message;
        return false;
    }
    return true;
}

} // namespace kxserver
