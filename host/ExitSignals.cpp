#include "host/ExitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kxhost {

namespace {

// What the handler may touch: written before the handlers are installed, read in them.
int gPipe[2] = {-1, -1};
char gRemovePath[256] = {};
volatile std::sig_atomic_t gSignals = 0;

void onExitSignal(int signo)
{
    gSignals = gSignals + 1;
    if (gSignals > 1) {
        // The host did not end after the first one: end it the default way.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    const int savedErrno = errno;
    // unlink and write are safe in a handler, shm_unlink is not promised to be; Linux keeps
    // the POSIX shared-memory objects as files of /dev/shm.
    if (gRemovePath[0])
        unlink(gRemovePath);
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (write(gPipe[1], &byte, 1) < 0) {
        // Nothing to be done inside a handler; the name is gone already.
    }
    errno = savedErrno;
}

} // namespace

ExitSignals::ExitSignals(QObject *parent)
    : QObject(parent)
{
    gSignals = 0;
    gRemovePath[0] = '\0';
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::onSignal);
    struct sigaction action
    {
    };
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &m_previousTerm);
    sigaction(SIGINT, &action, &m_previousInt);
}

ExitSignals::~ExitSignals()
{
    if (gPipe[0] < 0)
        return;
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    sigaction(SIGINT, &m_previousInt, nullptr);
    delete m_notifier;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    gRemovePath[0] = '\0';
}

void ExitSignals::removeOnSignal(const QString &name)
{
    const QByteArray path = name.isEmpty() ? QByteArray() : "/dev/shm" + name.toLocal8Bit();
    if (path.size() >= qsizetype(sizeof gRemovePath))
        return;
    // The handler must never see half a path: the signals wait while it is copied.
    sigset_t both, previous;
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGINT);
    pthread_sigmask(SIG_BLOCK, &both, &previous);
    std::memcpy(gRemovePath, path.constData(), size_t(path.size()));
    gRemovePath[path.size()] = '\0';
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ExitSignals::onSignal()
{
    unsigned char byte = 0;
    if (read(gPipe[0], &byte, 1) != 1)
        return;
    QCoreApplication::exit(128 + int(byte));
}

} // namespace kxhost
