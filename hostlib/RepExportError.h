#pragma once

// Messages for a file that could not be written, in Chinese with the English below it: the
// users read the first line, a support desk abroad the second. The cause comes from the
// system's errno where there is one (no room, no permission ...), else from the writer's own
// error code (libxlsxwriter's lxw_error numbers, 0 for none).

#include <QString>

namespace kxlib {

// The cause alone, "磁盘空间不足 / not enough disk space"; empty for errno 0.
QString RepSystemErrorText(int sysErrno);

// The whole message for a failed save of `path`.
QString RepWriteErrorText(const QString &path, int sysErrno, int lxwError = 0);

// The message for a temporary file that could not be made in `dir` (the folder large
// exports keep their rows in until the end).
QString RepTempFileErrorText(const QString &dir, int sysErrno);

} // namespace kxlib
