/*
 * Collects message texts in one list shared by the whole executable and answers each box with
 * IDOK, so no test waits on a dialog. The list grows until TakeMessages empties it, so a test that
 * wants only its own texts drains it first. The record builders go through MakeRecords, which
 * fills a two-column table row by row.
 */
#include "tests/combos/ComboTestEnv.h"

#include "hostlib/Kxwinutils.h"
#include "runtime/data/RecordsetData.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList gMessages;

// Installed once per executable; the shared environment owns the application.
class MessageHookEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        kxlib::SetMsgBoxHook([](const QString &text, const QString &, int) {
            gMessages << text;
            return kxlib::IDOK;
        });
    }
    void TearDown() override { kxlib::SetMsgBoxHook(nullptr); }
};

// The initializer registers the environment before the tests run. GoogleTest then owns the object,
// so it must not be deleted here.
const auto *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageHookEnvironment);

} // namespace

namespace kxtest {

kxrt::RecordsetPtr MakeRecords(const std::vector<Row> &rows)
{
    std::vector<kxrt::FieldInfo> fields(2);
    fields[0].name = QStringLiteral("code");
    fields[1].name = QStringLiteral("name");
    for (kxrt::FieldInfo &f : fields) {
        f.type = kxrt::FieldType::WideString;
        f.maxLength = 50;
    }
    auto data = std::make_shared<kxrt::RecordsetData>(fields);
    data->reserve(int(rows.size()));
    for (const Row &r : rows) {
        data->appendText(0, r.first);
        data->appendText(1, r.second);
        data->endRow();
    }
    return kxrt::Recordset::create(data);
}

kxrt::RecordsetPtr MakeNumbered(int n)
{
    std::vector<Row> rows;
    // n must not be negative, since the cast would turn it into a huge size.
    rows.reserve(size_t(n));
    for (int i = 1; i <= n; ++i)
        rows.emplace_back(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
                          QStringLiteral("name %1").arg(i));
    return MakeRecords(rows);
}

QStringList TakeMessages()
{
    QStringList m;
    m.swap(gMessages);
    return m;
}

} // namespace kxtest
