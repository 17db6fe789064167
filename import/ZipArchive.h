#pragma once

// The members of a zip archive (an .xlsx) read through libzip, within bounds.
//
// The sizes an archive declares are never trusted: a member is read in pieces and counted as
// it unpacks, so that a member claiming 1 KB that unpacks to 10 GB stops at the limit, and
// so does one whose unpacked size runs far ahead of its packed size (a zip bomb).

#include "import/SheetTable.h"

#include <QByteArray>
#include <QString>

struct zip;

namespace kximport {

class ZipArchive
{
public:
    explicit ZipArchive(const ReadLimits &limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool Open(const QString &path, ReadError &error);
    bool Has(const QString &member) const;
    // The whole member; false with the reason when it is missing, damaged or too large.
    // `progress` is called with the share of the member read.
    bool Read(const QString &member, QByteArray &out, ReadError &error,
              const ReadProgress &progress = {});

private:
    const ReadLimits &FLimits;
    zip *FZip = nullptr; // owned
    qint64 FTotalRead = 0;
};

} // namespace kximport
