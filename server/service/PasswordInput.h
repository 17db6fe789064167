#pragma once

// Where an administrator's password comes from: a file, or typed at the terminal without
// echo. Never a command-line argument, which every user of the machine can read.

#include <QString>

#include <optional>

namespace kxservice {

// The file's first line without its line end. nullopt with a text when it cannot be read,
// is empty, or others than its owner can read it.
std::optional<QString> readPasswordFile(const QString &path, QString &error);
// Asks twice on the controlling terminal; nullopt with a text without a terminal or when the
// two differ.
std::optional<QString> readPasswordFromTerminal(const QString &prompt, QString &error);
// Refuses passwords too short to resist guessing.
bool isAcceptablePassword(const QString &password, QString &error);

} // namespace kxservice
