#pragma once

// A temporary file beside the target of an export, so that the target is replaced in one
// step when the new file is complete and never seen half-written. The file gets the
// target's permissions (or those the user's umask gives a new file), not mkstemp's 0600,
// which would hide the export from the colleagues it is made for.

#include <QByteArray>
#include <QString>

namespace kxlib {

class RepTempFile
{
public:
    RepTempFile() = default;
    ~RepTempFile(); // removes the file unless it was committed
    RepTempFile(const RepTempFile &) = delete;
    RepTempFile &operator=(const RepTempFile &) = delete;

    // Creates an empty hidden file ".~<name>.XXXXXX<suffix>" in the target's folder. False
    // with Error() set when it cannot: the folder is missing or not writable, the target
    // is a folder or a file that may not be written.
    bool Create(const QString &target, const QString &suffix);
    // Renames the file over the target. False with Error() set; the file is then removed.
    bool Commit();
    // Removes the file now.
    void Discard();

    QString FilePath() const { return QString::fromLocal8Bit(FPath); }
    const char *NativePath() const { return FPath.constData(); }
    int Error() const { return FError; } // errno of the last failure

private:
    bool failWith(int error);

    QByteArray FPath; // empty once committed or discarded
    QByteArray FTarget;
    int FError = 0;
};

} // namespace kxlib
