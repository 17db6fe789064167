/*
 * Opens one zip archive read-only through libzip and unpacks its members into memory under the
 * limits it is given. Open checks the file before libzip sees it and must succeed before Read is
 * called. Read finds a member by name, unpacks it in 64 KB pieces and tests the limits before it
 * keeps a piece. The running total is shared by all reads of the same object, so several members
 * that are small by themselves can still reach the overall limit together.
 */
#include "import/ZipArchive.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace kximport {

namespace {

QString zipErrorText(int code)
{
    // The text returned by zip_error_strerror belongs to e, so it is copied into a QString before
    // zip_error_fini releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

constexpr qint64 RatioFreeBytes = 1024 * 1024;

} // namespace

ZipArchive::ZipArchive(const ReadLimits &limits)
    : FLimits(limits)
{}

ZipArchive::~ZipArchive()
{
    // zip_discard frees the handle without writing anything back. FZip is null if no Open
    // succeeded.
    if (FZip)
        zip_discard(FZip);
}

bool ZipArchive::Open(const QString &path, ReadError &error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        error.what = QStringLiteral("文件不存在或不是普通文件");
        return false;
    }
    if (info.size() > FLimits.maxFileBytes) {
        error.what = QStringLiteral("文件太大（%1 MB），最多 %2 MB")
                         .arg(info.size() / (1024 * 1024))
                         .arg(FLimits.maxFileBytes / (1024 * 1024));
        return false;
    }
    int code = 0;
    FZip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!FZip) {
        error.what = code == ZIP_ER_NOZIP
                         ? QStringLiteral("不是有效的Excel工作簿（.xlsx）文件")
                         : QStringLiteral("无法打开Excel工作簿：%1").arg(zipErrorText(code));
        return false;
    }
    return true;
}

bool ZipArchive::Has(const QString &member) const
{
    return FZip && zip_name_locate(FZip, member.toUtf8().constData(), 0) >= 0;
}

bool ZipArchive::Read(const QString &member, QByteArray &out, ReadError &error,
                      const ReadProgress &progress)
{
    out.clear();
    error.part = member;
    const zip_int64_t index = zip_name_locate(FZip, member.toUtf8().constData(), 0);
    if (index < 0) {
        error.what = QStringLiteral("工作簿缺少这一部分");
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0) {
        error.what = QStringLiteral("工作簿已损坏：%1").arg(QString::fromUtf8(zip_strerror(FZip)));
        return false;
    }
    const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    zip_file_t *file = zip_fopen_index(FZip, zip_uint64_t(index), 0);
    if (!file) {
        error.what = QStringLiteral("无法读取：%1").arg(QString::fromUtf8(zip_strerror(FZip)));
        return false;
    }
    // The declared size is only a hint for the first allocation, and a bounded one.
    out.reserve(qsizetype(std::min<qint64>(std::max<qint64>(declared, 0), 64 * 1024 * 1024)));
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            error.what =
                QStringLiteral("工作簿已损坏：%1").arg(QString::fromUtf8(zip_file_strerror(file)));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        const qint64 size = qint64(out.size()) + n;
        // The total is tested with this piece included, and FTotalRead grows only after the piece
        // passes. Pieces of a member that fails later stay counted.
        if (size > FLimits.maxPartBytes || FTotalRead + n > FLimits.maxTotalBytes) {
            error.what =
                QStringLiteral("解压后超过 %1 MB，不像是正常的工作簿")
                    .arg(std::min(FLimits.maxPartBytes, FLimits.maxTotalBytes) / (1024 * 1024));
            ok = false;
            break;
        }
        // An unknown packed size counts as 1 byte. With a maxRatio of 100, a member packed into
        // 20000 bytes stops once it passes 2000000 bytes; below 1 MB the ratio is not tested.
        if (size > RatioFreeBytes &&
            double(size) > FLimits.maxRatio * double(std::max<qint64>(packed, 1))) {
            error.what = QStringLiteral("压缩比异常（超过 %1 倍），不像是正常的工作簿")
                             .arg(FLimits.maxRatio);
            ok = false;
            break;
        }
        FTotalRead += n;
        out.append(buffer, qsizetype(n));
        // A false return from progress cancels the read. The share is capped at 1.0 because a
        // member may unpack to more than it declares.
        if (progress && declared > 0 && !progress(std::min(1.0, double(size) / double(declared)))) {
            error.what = QStringLiteral("已取消");
            error.cancelled = true;
            ok = false;
            break;
        }
    }
    // A failed read hands back no partial data, and a good one also clears the part name set at
    // the start.
    zip_fclose(file);
    if (!ok)
        out.clear();
    else
        error = {};
    return ok;
}

} // namespace kximport
