#pragma once

// What the host's run-time library reads from the server for module code: dictionaries and
// the database date. Everything goes through the host's request transport (BussinessMethod).

#include "runtime/rtl/DateTime.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kxrt {
class TStrings;
}

namespace kxcommon {

using DictionaryEntries = std::vector<std::pair<QString, QString>>; // code, name

// The entries of a dictionary in its order; null with the reason when the server refuses or
// its answer is not understood.
std::optional<DictionaryEntries> ReadDictionary(const QString &kind, QString &error);

// Replaces `keys` and `captions` (either may be null) by the dictionary's entries and
// returns their number. With no entries the lists stay as they were; when the server
// refuses, its message is shown and the result is 0.
int FillDictionaryLists(const QString &kind, kxrt::TStrings *keys, kxrt::TStrings *captions);

// The database's clock; null with the reason when it cannot be asked.
std::optional<kxrt::TDateTime> ReadDatabaseDate(QString &error);

} // namespace kxcommon
