/*
 * Prepares the input files of the import tests on disk. A test takes a fresh folder from
 * ImportTestDir and fills it with raw bytes, a zip archive or the output of a Python script.
 * WorkbookParts only assembles parts in memory and WriteZip packs them, so a test can replace a
 * part in between. The two writers report failure through ASSERT macros, which leave the writer
 * but not the calling test, while RunPython hands its failure back as text for the caller to
 * check.
 */
#include "tests/import/ImportTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <zip.h>

// Whatever an earlier run left under this name is deleted first. Names must therefore differ
// between tests, or one would wipe the other's files.
QString ImportTestDir(const QString &name)
{
    QDir dir(kxtest::TempRoot() + QStringLiteral("/import-") + name);
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // write returns -1 or a smaller count when it fails, so comparing the sizes catches a short
    // write too.
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void WriteZip(const QString &path, const ZipParts &parts)
{
    int err = 0;
    // ZIP_TRUNCATE drops the entries of an existing archive, so the file holds exactly the given
    // parts.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr) << err;
    for (const auto &[name, bytes] : parts) {
        // libzip reads the buffer when the archive is closed: it must live until then.
        void *copy = malloc(std::size_t(bytes.size()) + 1);
        memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
        // The final 1 hands the buffer to libzip, which frees it. The extra byte allocated above
        // keeps the request from being zero for an empty part.
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    // Closing is what writes the archive, so a full disk or a bad path can first show up here.
    ASSERT_EQ(zip_close(z), 0);
}

// The arguments go into the XML as they are, without escaping or checking. Callers must escape
// text themselves, and can pass broken XML on purpose.
ZipParts WorkbookParts(const QByteArray &rows, const QByteArray &styles,
                       const QByteArray &sharedStrings, const QByteArray &afterData)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    ZipParts parts;
    parts.emplace_back(QStringLiteral("[Content_Types].xml"),
                       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                       "package/2006/content-types\"/>");
    parts.emplace_back(QStringLiteral("_rels/.rels"),
                       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                       "Type=\"" +
                           rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>");
    // The sheet's r:id must equal the Id in workbook.xml.rels below; through that link the name
    // Sheet1 leads to sheet1.xml.
    parts.emplace_back(QStringLiteral("xl/workbook.xml"),
                       "<?xml version=\"1.0\"?><workbook " + ns +
                           "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>");
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"),
                       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                       "Type=\"" +
                           rel +
                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                           "</Relationships>");
    parts.emplace_back(QStringLiteral("xl/worksheets/sheet1.xml"),
                       "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + rows +
                           "</sheetData>" + afterData + "</worksheet>");
    // Empty content means no such part at all, not an empty one. The relationships above do not
    // list styles or shared strings, so a reader has to find these two by their part names.
    if (!styles.isEmpty())
        parts.emplace_back(QStringLiteral("xl/styles.xml"), "<?xml version=\"1.0\"?><styleSheet " +
                                                                ns + ">" + styles +
                                                                "</styleSheet>");
    if (!sharedStrings.isEmpty())
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           "<?xml version=\"1.0\"?><sst " + ns + ">" + sharedStrings + "</sst>");
    return parts;
}

// The arguments follow the script, so the script sees the first one as sys.argv[1].
QString RunPython(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // Two minutes at most. A python3 that cannot be started also ends here, since waitForFinished
    // returns false for it.
    if (!p.waitForFinished(120000))
        return QStringLiteral("python3 did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return QString();
}
