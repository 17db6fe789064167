/*
 * Turns an error number into a pair of phrases, Chinese and English, and sets the pair into the
 * message for a failed save or temporary file. systemCause handles errno values and writerCause
 * those of libxlsxwriter; an errno other than 0 takes precedence over the writer's code. Nothing
 * is stored between calls.
 */
#include "hostlib/RepExportError.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>

namespace kxlib {

namespace {

struct Cause
{
    QString zh;
    QString en;
};

Cause systemCause(int e)
{
    switch (e) {
    // A used-up quota or a file over the size limit is reported like a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {u"磁盘空间不足"_qs, u"not enough disk space"_qs};
    case EACCES:
    case EPERM:
        return {u"没有写入权限"_qs, u"no permission to write there"_qs};
    case EROFS:
        return {u"磁盘是只读的"_qs, u"the disk is read-only"_qs};
    case ENOENT:
    case ENOTDIR:
        return {u"文件夹不存在"_qs, u"the folder does not exist"_qs};
    case EISDIR:
        return {u"同名的文件夹已存在"_qs, u"a folder of that name exists"_qs};
    case ENAMETOOLONG:
        return {u"文件名太长"_qs, u"the file name is too long"_qs};
    case ENOMEM:
        return {u"内存不足"_qs, u"out of memory"_qs};
    case EMFILE:
    case ENFILE:
        return {u"打开的文件太多"_qs, u"too many open files"_qs};
    case EIO:
        return {u"磁盘读写错误"_qs, u"disk input/output error"_qs};
    case EBUSY:
    case ETXTBSY:
        return {u"文件正被其他程序使用"_qs, u"the file is in use"_qs};
    default:
        // The Chinese stays general, while the second phrase is the system's own text, which
        // strerror gives in the current locale.
        return {u"系统错误"_qs, QString::fromLocal8Bit(std::strerror(e))};
    }
}

Cause writerCause(int lxwError)
{
    switch (lxwError) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return {u"内存不足"_qs, u"out of memory"_qs};
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return {u"无法使用临时文件"_qs, u"the temporary file could not be used"_qs};
    case LXW_ERROR_CREATING_XLSX_FILE:
        return {u"无法创建文件"_qs, u"the file could not be created"_qs};
    default:
        return {u"写入 Excel 文件出错"_qs, QString::fromUtf8(lxw_strerror(lxw_error(lxwError)))};
    }
}

} // namespace

QString RepSystemErrorText(int sysErrno)
{
    if (sysErrno == 0)
        return QString();
    const Cause c = systemCause(sysErrno);
    return c.zh + u" / "_qs + c.en;
}

QString RepWriteErrorText(const QString &path, int sysErrno, int lxwError)
{
    Cause c;
    if (sysErrno != 0)
        c = systemCause(sysErrno);
    else if (lxwError != 0)
        c = writerCause(lxwError);
    else
        c = {u"未知错误"_qs, u"unknown error"_qs};
    // The arg call with several texts fills the places in one pass, so a "%2" inside the path
    // stays as it is; "%1" is filled in both lines.
    return u"无法保存文件“%1”：%2。\nCould not save \"%1\": %3."_qs.arg(path, c.zh, c.en);
}

QString RepTempFileErrorText(const QString &dir, int sysErrno)
{
    // With errno 0 the cause reads as an unusable temporary file.
    const Cause c = sysErrno ? systemCause(sysErrno) : writerCause(LXW_ERROR_CREATING_TMPFILE);
    return u"无法在临时文件夹“%1”中创建临时文件：%2。\nCould not create a temporary file in "
           "\"%1\": %3."_qs.arg(dir, c.zh, c.en);
}

} // namespace kxlib
