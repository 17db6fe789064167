#pragma once

// SIGTERM and SIGINT end the host as closing its window does: the event loop is left with
// status 128 + the signal and everything is released in order on the way out. The shared
// memory name given to removeOnSignal goes in the handler itself, so that it goes even when
// the event loop does not come round again; a second signal ends the process at once.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace kxhost {

class ExitSignals : public QObject
{
public:
    // Installs the handlers; one object at a time in a process.
    explicit ExitSignals(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~ExitSignals() override;
    ExitSignals(const ExitSignals &) = delete;
    ExitSignals &operator=(const ExitSignals &) = delete;

    // The POSIX shared-memory object `name` ("/..."), removed when a signal comes; an
    // empty name removes nothing.
    void removeOnSignal(const QString &name);

private:
    void onSignal();

    QSocketNotifier *m_notifier = nullptr; // owned (Qt child)
    struct sigaction m_previousTerm
    {
    };
    struct sigaction m_previousInt
    {
    };
};

} // namespace kxhost
