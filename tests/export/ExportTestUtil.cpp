/*
 * Prepares folders, files and broker tables for the export tests and reads results back from disk.
 * UnwritableDir starts from FreshDir and takes the write permission away, which is why FreshDir
 * restores the mode before it deletes what an earlier run left. BrokerTable computes its values
 * from the row number alone, so a test can work out in advance what a cell must hold.
 */
#include "tests/export/ExportTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

QString FreshDir(const QString &name)
{
    QString root = qEnvironmentVariable("KX_TEST_TMP");
    if (root.isEmpty())
        root = QDir::tempPath();
    QDir dir(root + QStringLiteral("/export/") + name);
    if (dir.exists()) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        dir.removeRecursively();
    }
    QDir().mkpath(dir.path());
    return dir.path();
}

QString UnwritableDir(const QString &name)
{
    const QString dir = FreshDir(name);
    ::chmod(QFile::encodeName(dir).constData(), 0555);
    // Mode bits do not bind root, so a trial file decides whether the folder will do.
    QFile probe(dir + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return dir;
    probe.close();
    probe.remove();
    return QStringLiteral("/sys"); // root writes anywhere but in the kernel's folders
}

QStringList DirEntries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

std::unique_ptr<kxlib::RepMemorySource> BrokerTable(int rows)
{
    using kxlib::RepValueKind;
    QVector<kxlib::RepColumn> cols = {
        {QStringLiteral("账套"), 200, Qt::AlignLeft, RepValueKind::Text, -1},
        {QStringLiteral("券商代码"), 120, Qt::AlignLeft, RepValueKind::Text, -1},
        {QStringLiteral("券商名称"), 300, Qt::AlignLeft, RepValueKind::Text, -1},
        {QStringLiteral("席位会员"), 200, Qt::AlignLeft, RepValueKind::Text, -1},
        {QStringLiteral("备付金账户"), 200, Qt::AlignLeft, RepValueKind::Text, -1},
        {QStringLiteral("券商会员类型"), 100, Qt::AlignHCenter, RepValueKind::Text, -1},
        {QStringLiteral("佣金率"), 80, Qt::AlignRight, RepValueKind::Float, 4},
    };
    auto table = std::make_unique<kxlib::RepMemorySource>(cols);
    const QString names[] = {QStringLiteral("华泰证券股份有限公司"),
                             QStringLiteral("中信证券股份有限公司"),
                             QStringLiteral("国泰君安证券股份有限公司")};
    for (int r = 0; r < rows; ++r) {
        // For r = 4 this gives key 2, code 600004, the second name with "4" appended, member type
        // 0 and rate 0.0004.
        const int book = 1 + r % 3;
        table->AppendRow({book, QString::number(600000 + r).rightJustified(6, u'0'),
                          names[r % 3] + QString::number(r), QStringLiteral("X%1").arg(r % 97),
                          QStringLiteral("B%1").arg(100000000 + r), r % 2, 0.0001 * (r % 30)});
        // Columns 0 and 5 keep their numeric key as the value and get the caption as separate
        // text. This must follow AppendRow, as it changes the last row.
        table->SetLastRowText(0, QStringLiteral("%1_ETF基金%1").arg(book));
        table->SetLastRowText(5, r % 2 ? QStringLiteral("B类会员") : QStringLiteral("A类会员"));
    }
    return table;
}

QByteArray RunTool(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(120000);
    // `done` has to be tested as well: a program that never started still reports a normal exit
    // with code 0.
    if (ok)
        *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}
