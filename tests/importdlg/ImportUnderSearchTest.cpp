// An import from the main window while a search text narrows the list: the records it wrote
// are ticked where the user sees them. When the search would hide one of them, the search
// text goes, as after a save; when it hides none, it stays.
#include "ImportDialogSteps.h"
#include "broker/ETFQSXXSZ.h"
#include "broker/ETFQSXXSZ_Import.h"
#include "broker/ETFQSXXSZ_List.h"

#include "hostlib/Kxctrls.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;
using namespace kxmod;

namespace {

struct SearchCase
{
    const char *name;
    const char *search; // typed into the search box (券商代码)
    const char *codes;  // the file's new codes, joined by ","
    bool searchKept;    // the search text and its filter stay
};

class ImportUnderSearch : public ::testing::TestWithParam<SearchCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_NO_FATAL_FAILURE(FSession.login(QStringLiteral("admin")));
        window = std::make_unique<TFrmETFQSXXSZ>();
        kxtest::ShowActive(window.get());
        ASSERT_TRUE(kxtest::WaitFor([this] {
            TBaseListFrame *f = window->SelectedFrame();
            return f && f->dsData->DataSet() && f->dsData->DataSet()->RecordCount() > 0;
        }));
        list = qobject_cast<TFrmETFQSXXSZ_List *>(window->SelectedFrame());
        ASSERT_TRUE(list);
    }
    void TearDown() override
    {
        TCustomForm::SetModalHook({});
        window.reset();
    }

    // A CSV file as an accountant types one: a title row and one broker per code.
    QString WriteFile(const QStringList &codes)
    {
        const QString path = FDir.filePath(QStringLiteral("brokers.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QString text = QStringLiteral("券商代码,券商名称,席位会员\n");
        for (const QString &c : codes)
            text += QStringLiteral("%1,导入证券%1,99%1\n").arg(c);
        f.write(text.toUtf8());
        return path;
    }

    // The ticked records' codes, read from every row the list holds.
    QSet<QString> TickedCodes() const
    {
        QSet<qint64> ids;
        for (int i = 0; i < list->Selection()->Count(); ++i)
            ids.insert(list->Selection()->Get(i).toInt64());
        QSet<QString> codes;
        const RecordsetPtr rows = list->ADODataSet1->Recordset()->Clone();
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
            if (ids.contains(rows->value(u"L_ID").toInt64()))
                codes.insert(VarToStr(rows->value(u"vc_qsdm")));
        return codes;
    }

    kxtest::ShownBoxes shown; // before the window, which it outlives
    std::unique_ptr<TFrmETFQSXXSZ> window;
    TFrmETFQSXXSZ_List *list = nullptr;

private:
    QTemporaryDir FDir;
    kxtest::ServerSession FSession;
};

TEST_P(ImportUnderSearch, TheWrittenRecordsAreTickedWhereTheUserSeesThem)
{
    const SearchCase &c = GetParam();
    const QStringList codes = QString::fromUtf8(c.codes).split(u',');
    const QString path = WriteFile(codes);
    window->edtName->SetFocus();
    QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.search));
    ASSERT_TRUE(list->ADODataSet1->Filtered());

    TCustomForm::SetModalHook([&](TCustomForm *f) {
        auto *d = kxtest::ShownImportDialog(f);
        if (!d)
            return mrCancel;
        kxtest::ReadImportFile(d, path);
        QTest::mouseClick(d->BBtnOK->ButtonWidget(), Qt::LeftButton);
        return d->ModalResult();
    });
    Application->UpdateActions();
    ASSERT_TRUE(window->btnImport->isEnabled());
    QTest::mouseClick(window->btnImport, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, QStringLiteral("导入ETF券商信息设置"));

    const QSet<QString> written(codes.cbegin(), codes.cend());
    EXPECT_EQ(TickedCodes(), written) << "what the import wrote, and only that, is ticked";
    EXPECT_EQ(window->edtName->Text(), c.searchKept ? QString::fromUtf8(c.search) : QString());
    EXPECT_EQ(list->ADODataSet1->Filtered(), c.searchKept);
    // Every ticked record is among the rows shown.
    QSet<QString> shownCodes;
    TDataSet *ds = list->ADODataSet1;
    for (ds->First(); !ds->Eof(); ds->Next())
        shownCodes.insert(VarToStr(ds->FieldValues(QStringLiteral("vc_qsdm"))));
    EXPECT_TRUE(shownCodes.contains(written));
}

// The demo account set 1 holds 1005 1008 1011 1013 1016 1020 1021 1025 1030.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportUnderSearch,
    ::testing::Values(SearchCase{"OneOutsideTheSearch", "101", "1019,7701", false},
                      SearchCase{"AllWithinTheSearch", "101", "1017,1018", true}),
    [](const auto &tc) { return std::string(tc.param.name); });

} // namespace
