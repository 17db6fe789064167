/*
 * Turns the cells of a sheet into planned broker records and writes the accepted ones as an XML
 * request. GuessMapping finds the title row through FieldOfTitle, and BuildPlan takes that
 * mapping, possibly changed since, and works in stages. It reads and checks each row, then refuses
 * rows that share a code, and last compares the survivors with the stored records and counts every
 * status. A refusal is final: the later stages and ImportRequestParams pass over a refused row.
 */
#include "import/BrokerImportPlan.h"

#include <pugixml.hpp>

#include <sstream>

namespace kximport {

namespace {

// Several titles may lead to one field. FieldOfTitle compares whole titles after normalising only
// the sheet's side, so an entry with a blank, a colon or a capital letter would never match.
struct Alias
{
    BrokerField field;
    const char16_t *title;
};

// Titles as they are normalised (no blanks, no asterisks, lower case).
const Alias Aliases[] = {
    {BrokerField::Book, u"账套"},
    {BrokerField::Book, u"帐套"},
    {BrokerField::Book, u"l_ztbh"},
    {BrokerField::Code, u"券商代码"},
    {BrokerField::Code, u"代码"},
    {BrokerField::Code, u"券商编码"},
    {BrokerField::Code, u"券商编号"},
    {BrokerField::Code, u"编码"},
    {BrokerField::Code, u"vc_qsdm"},
    {BrokerField::Code, u"qsdm"},
    {BrokerField::Name, u"券商名称"},
    {BrokerField::Name, u"名称"},
    {BrokerField::Name, u"券商全称"},
    {BrokerField::Name, u"券商"},
    {BrokerField::Name, u"vc_qsmc"},
    {BrokerField::Name, u"qsmc"},
    {BrokerField::Seat, u"席位会员"},
    {BrokerField::Seat, u"席位"},
    {BrokerField::Seat, u"席位号"},
    {BrokerField::Seat, u"交易席位"},
    {BrokerField::Seat, u"vc_xwhy"},
    {BrokerField::Seat, u"xwhy"},
    {BrokerField::Reserve, u"备付金账户"},
    {BrokerField::Reserve, u"备付金帐户"},
    {BrokerField::Reserve, u"备付金账号"},
    {BrokerField::Reserve, u"备付金"},
    {BrokerField::Reserve, u"vc_bfjzh"},
    {BrokerField::Reserve, u"bfjzh"},
    {BrokerField::MemberType, u"券商会员类型"},
    {BrokerField::MemberType, u"会员类型"},
    {BrokerField::MemberType, u"l_qshylx"},
    {BrokerField::MemberType, u"qshylx"},
};

// Drops blanks inside the title as well as around it, and both the half-width and the full-width
// asterisk and colon: "* VC_QSDM：" becomes "vc_qsdm".
QString normalisedTitle(QStringView title)
{
    QString out;
    for (QChar c : title) {
        if (c.isSpace() || c == u'*' || c == u'＊' || c == u':' || c == u'：')
            continue;
        out += c.toLower();
    }
    return out;
}

// A field without a column (-1) reads as empty text, the same as an empty cell, so callers need
// not test the mapping first.
QString cellText(const SheetTable &t, int row, int column)
{
    return column < 0 ? QString() : t.Cell(row, column).text.trimmed().toString();
}

// A membership type's code is an integer field: the file's "01" and the stored 1 are one
// type, as the server reads a code (an optional minus and digits, nothing else). A text that
// is no such number stays as it is, and so matches only itself.
QString memberTypeKey(const QString &code)
{
    // A lone "-" leaves the start at 0, so the loop meets the minus itself and returns the text
    // unchanged instead of treating it as a number.
    const qsizetype digitsFrom = code.startsWith(u'-') && code.size() > 1 ? 1 : 0;
    if (code.isEmpty())
        return code;
    for (qsizetype i = digitsFrom; i < code.size(); ++i)
        if (code[i] < u'0' || code[i] > u'9')
            return code;
    // "01" becomes "1" and "-01" becomes "-1". Digits too many for 64 bits fail the conversion and
    // stay as written, so they still match an identical text.
    bool ok = false;
    const qint64 value = code.toLongLong(&ok);
    return ok ? QString::number(value) : code;
}

// The three texts go into one arg call, which replaces all places at once; chained calls would
// also replace a "%2" that happens to stand in a broker's name.
QString changeText(const char16_t *label, const QString &was, const QString &now)
{
    const QString empty = QStringLiteral("（空）");
    return QStringLiteral("%1：%2 → %3")
        .arg(QString::fromUtf16(label), was.isEmpty() ? empty : was, now.isEmpty() ? empty : now);
}

} // namespace

QString FieldTitle(BrokerField field)
{
    switch (field) {
    case BrokerField::Book:
        return QStringLiteral("账套");
    case BrokerField::Code:
        return QStringLiteral("券商代码");
    case BrokerField::Name:
        return QStringLiteral("券商名称");
    case BrokerField::Seat:
        return QStringLiteral("席位会员");
    case BrokerField::Reserve:
        return QStringLiteral("备付金账户");
    case BrokerField::MemberType:
        return QStringLiteral("券商会员类型");
    case BrokerField::None:
        break;
    }
    return QString();
}

// Only a whole title matches, never a part of one, so a longer heading that merely contains "代码"
// yields None.
BrokerField FieldOfTitle(QStringView title)
{
    const QString t = normalisedTitle(title);
    if (t.isEmpty())
        return BrokerField::None;
    for (const Alias &a : Aliases) {
        if (t == QStringView(a.title))
            return a.field;
    }
    return BrokerField::None;
}

ColumnMapping GuessMapping(const SheetTable &table, int rowsToLook)
{
    ColumnMapping best;
    int bestCount = 0;
    // Each candidate row gets a fresh mapping, so columns found in one row never mix with those of
    // another.
    for (int r = 0; r < std::min(rowsToLook, table.RowCount()); ++r) {
        ColumnMapping m;
        m.headerRow = r;
        int count = 0;
        for (int c = 0; c < table.ColumnCount(); ++c) {
            const CellView cell = table.Cell(r, c);
            // A merged title above the column titles repeats across the columns; it names
            // nothing twice.
            if (cell.text.isEmpty() || (cell.flags & CellMerged))
                continue;
            const BrokerField f = FieldOfTitle(cell.text);
            // The leftmost column keeps a field that is named twice: with "代码" in column 0 and
            // "券商编码" in column 3, Code stays at 0 and counts once.
            if (f != BrokerField::None && m[f] < 0) {
                m[f] = c;
                ++count;
            }
        }
        // The strict comparison gives a tie to the upper row, and keeps a row that names nothing
        // from replacing the initial mapping, whose headerRow is -1.
        if (count > bestCount) {
            best = m;
            bestCount = count;
        }
    }
    return best;
}

ImportPlan BuildPlan(const PlanInput &input, const ReadProgress &progress, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    ImportPlan plan;
    const SheetTable &t = *input.table;
    const ColumnMapping &m = input.mapping;
    QHash<QString, QString> typeByName;
    QHash<QString, QString> typeByCode;
    for (const MemberType &mt : input.memberTypes) {
        // Inserting replaces, so of two types with the same name, or with codes that give the same
        // key, the later one is found.
        typeByName.insert(mt.name, mt.code);
        typeByCode.insert(memberTypeKey(mt.code), mt.code);
    }
    // With no title row, headerRow is -1 and the sum gives every row; with titles in row 2 of 10
    // it gives 7. The lower bound of 0 matters because a negative number cast to size_t would ask
    // for an enormous reservation.
    plan.rows.reserve(std::size_t(std::max(0, t.RowCount() - m.headerRow - 1)));
    QHash<QString, std::vector<int>> byCode; // rows of the plan per code
    for (int r = m.headerRow + 1; r < t.RowCount(); ++r) {
        if (t.RowEmpty(r))
            continue;
        // This pass reports the first half of the progress and the comparison below the second:
        // row 4096 of 8192 reports 0.25.
        if (progress && r % 4096 == 0 && !progress(0.5 * double(r) / double(t.RowCount()))) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        PlannedRow row;
        row.sourceRow = t.SourceRow(r);
        row.texts.qsdm = cellText(t, r, m[BrokerField::Code]);
        row.texts.qsmc = cellText(t, r, m[BrokerField::Name]);
        row.texts.xwhy = cellText(t, r, m[BrokerField::Seat]);
        row.texts.bfjzh = cellText(t, r, m[BrokerField::Reserve]);
        const QString type = cellText(t, r, m[BrokerField::MemberType]);
        row.memberTypeText = type;
        // Only a warning: the status is untouched, so the row can still be planned and sent.
        if (m[BrokerField::Code] >= 0 && (t.Cell(r, m[BrokerField::Code]).flags & CellFromNumber) &&
            !row.texts.qsdm.isEmpty())
            row.warning = QStringLiteral("券商代码在文件中保存为数字，原有的前导零可能已丢失");
        // The first check that refuses supplies the reason. A row refused here or by the text
        // rules never has its membership type looked up, so memberType stays empty while
        // memberTypeText keeps what the file shows.
        if (t.RowHidden(r)) {
            row.status = RowStatus::Refused;
            row.reason = QStringLiteral("该行在工作表中被隐藏，不导入");
        } else if (const std::optional<QString> why = kxrules::checkBrokerTexts(row.texts)) {
            row.status = RowStatus::Refused;
            row.reason = *why;
        } else if (!type.isEmpty()) {
            // By name as the list shows it, else by code as a key.
            const auto byName = typeByName.constFind(type);
            // Names go first, so a type named "2" wins over another whose code is 2. Otherwise
            // "01" in the file finds the type stored with code "1".
            if (byName != typeByName.constEnd()) {
                row.memberType = *byName;
            } else if (const auto known = typeByCode.constFind(memberTypeKey(type));
                       known != typeByCode.constEnd()) {
                // The request carries the type's own code, not the file's spelling of it.
                row.memberType = *known;
            } else {
                row.status = RowStatus::Refused;
                row.reason = kxrules::unknownMemberTypeText(type);
            }
        }
        // Rows already refused stay out of the index, so a hidden row does not make a visible one
        // with the same code a repeat. The index is the size before push_back, so this must come
        // before the row is appended.
        if (row.status != RowStatus::Refused)
            byCode[row.texts.qsdm].push_back(int(plan.rows.size()));
        plan.rows.push_back(std::move(row));
    }
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        if (it->size() < 2)
            continue;
        // Which of two rows is meant only the user can tell: both are refused.
        QStringList lines;
        // The user gets the file's own row numbers, not plan indexes: a code in rows 5 and 9 gives
        // "（第5、9行）", and both rows carry the same text.
        for (int i : *it)
            lines << QString::number(plan.rows[std::size_t(i)].sourceRow);
        const QString why = kxrules::codeRepeatedText(it.key()) +
                            QStringLiteral("（第%1行）").arg(lines.join(QStringLiteral("、")));
        for (int i : *it) {
            plan.rows[std::size_t(i)].status = RowStatus::Refused;
            plan.rows[std::size_t(i)].reason = why;
        }
    }
    // Comparing and counting wait until repeats are known, because that step can still turn an
    // accepted row into a refused one.
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        PlannedRow &row = plan.rows[i];
        if (progress && i % 4096 == 0 &&
            !progress(0.5 + 0.5 * double(i) / double(plan.rows.size()))) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        if (row.status != RowStatus::Refused) {
            // The lookup uses the trimmed code exactly as text, so "0012" and "12" are different
            // brokers, unlike membership types, which compare as numbers.
            const auto s = input.stored.constFind(row.texts.qsdm);
            if (s == input.stored.constEnd()) {
                row.status = RowStatus::New;
            } else {
                if (s->qsmc != row.texts.qsmc)
                    row.changed << changeText(u"券商名称", s->qsmc, row.texts.qsmc);
                if (s->xwhy != row.texts.xwhy)
                    row.changed << changeText(u"席位会员", s->xwhy, row.texts.xwhy);
                if (s->bfjzh != row.texts.bfjzh)
                    row.changed << changeText(u"备付金账户", s->bfjzh, row.texts.bfjzh);
                // Both sides are compared as keys, so a stored "01" against a planned "1" is no
                // change.
                if (memberTypeKey(s->qshylx) != memberTypeKey(row.memberType)) {
                    // The user is shown type names. A code that is not in the list is shown as it
                    // is, and an empty one ends up as "（空）" in changeText.
                    auto nameOf = [&](const QString &code) {
                        for (const MemberType &mt : input.memberTypes) {
                            if (memberTypeKey(mt.code) == memberTypeKey(code))
                                return mt.name;
                        }
                        return code;
                    };
                    row.changed << changeText(u"券商会员类型", nameOf(s->qshylx),
                                              nameOf(row.memberType));
                }
                row.status = row.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Changed;
            }
        }
        // Every row reaches this line once with its final status, so the four counts add up to the
        // number of planned rows.
        ++plan.counts[int(row.status)];
    }
    return plan;
}

// updateChanged alters only the "existing" attribute; the rows sent are the same either way.
QString ImportRequestParams(const QString &fundId, const ImportPlan &plan, bool updateChanged)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Param");
    root.append_attribute("FundID") = fundId.toUtf8().constData();
    root.append_attribute("existing") = updateChanged ? "update" : "skip";
    for (const PlannedRow &r : plan.rows) {
        // Unchanged and changed rows go as well: the server decides again on what it holds
        // when it writes, and counts what it leaves alone.
        if (r.status == RowStatus::Refused)
            continue;
        pugi::xml_node row = root.append_child("row");
        // The UTF-8 buffer is a temporary that ends with the statement, which is enough because
        // pugixml copies the value on assignment. It also escapes quotes and ampersands when
        // saving.
        row.append_attribute("qsdm") = r.texts.qsdm.toUtf8().constData();
        row.append_attribute("qsmc") = r.texts.qsmc.toUtf8().constData();
        row.append_attribute("xwhy") = r.texts.xwhy.toUtf8().constData();
        row.append_attribute("bfjzh") = r.texts.bfjzh.toUtf8().constData();
        row.append_attribute("qshylx") = r.memberType.toUtf8().constData();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

} // namespace kximport
