#pragma once
// The steps every import dialog test takes first, as a person does them: the dialog shown
// and active, the file's path typed into its box, 读取 clicked.

#include "broker/ETFQSXXSZ_Import.h"
#include "runtime/ui/Buttons.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kxtest {

// The import dialog the modal hook was handed, shown and active; null (and a test failure)
// when the hook was handed another form.
inline kxmod::TFrmETFQSXXSZ_Import *ShownImportDialog(kxrt::TCustomForm *f)
{
    auto *d = qobject_cast<kxmod::TFrmETFQSXXSZ_Import *>(f);
    EXPECT_TRUE(d);
    if (d)
        ShowActive(d);
    return d;
}

inline void ReadImportFile(kxmod::TFrmETFQSXXSZ_Import *d, const QString &path)
{
    d->edtFile->SetFocus();
    QTest::keyClicks(QApplication::focusWidget(), path);
    QTest::mouseClick(d->btnRead->ButtonWidget(), Qt::LeftButton);
}

} // namespace kxtest
