#pragma once

// Shared by the export tests: fresh folders under the test folder, a table shaped like the
// broker list, and the tools that read files back.

#include "hostlib/RepExportSource.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// An empty folder for one test, under KX_TEST_TMP (or the system's temporary folder).
QString FreshDir(const QString &name);
// A folder no file can be created in, even for root (then /sys).
QString UnwritableDir(const QString &name);
// The names in a folder, hidden ones included.
QStringList DirEntries(const QString &dir);
QByteArray ReadAll(const QString &path);
void WriteAll(const QString &path, const QByteArray &bytes);

// The broker list's seven shown columns: 账套 (a key list, shown as id_name), 券商代码,
// 券商名称, 席位会员, 备付金账户, 券商会员类型 (a key list), and a numeric 佣金率.
std::unique_ptr<kxlib::RepMemorySource> BrokerTable(int rows);

// Runs a program and returns its standard output; `ok` tells whether it ran and exited 0.
QByteArray RunTool(const QString &program, const QStringList &args, bool *ok = nullptr);
