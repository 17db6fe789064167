/*
 * Starts child processes with fork and exec, collects their status and ends them when their time
 * is up. Both the class and runToEnd go through spawn; the class then follows its child by m_pid,
 * which stays positive until the child has been reaped. running, terminate and kill learn about
 * the end through wait, which is where the exit code and signal are stored. runToEnd keeps its own
 * process id and a pipe, and reads the output before it collects the status.
 */
#include "tests/gui/ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kxgui {

namespace {

// The environment of the child: ours, with the given entries added or replacing.
std::vector<QByteArray> childEnvironment(const QStringList &changes)
{
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const QString &change : changes) {
        const QByteArray entry = change.toLocal8Bit();
        // The '=' is part of the prefix, so HOME=/x replaces the HOME entry but leaves one named
        // HOMEDRIVE alone.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        std::erase_if(env, [&](const QByteArray &e) { return e.startsWith(name); });
        if (!entry.endsWith('=')) // NAME= removes NAME
            env.push_back(entry);
    }
    return env;
}

pid_t spawn(const QString &program, const QStringList &arguments, const QStringList &environment,
            int outFd, int errFd, int keepFd)
{
    // The argument and environment arrays are built before the fork, because the child must not
    // allocate memory; they point into args and env, which have to live until exec.
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env = childEnvironment(environment);
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls until exec. It ends with the test, should the
    // test die without ending it (a crash, ctest's time limit): SIGTERM lets kxhost remove its
    // shared memory and Xvfb its lock.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Should the parent have died between fork and prctl, no signal would ever come; a changed
    // parent id shows that.
    if (getppid() != parent)
        _exit(127);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(outFd >= 0 ? outFd : devNull, STDOUT_FILENO);
    dup2(errFd >= 0 ? errFd : devNull, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            close(fd);
    // execve does not search PATH, and it returns only when it failed. _exit then skips the exit
    // handlers copied from the test process.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

} // namespace

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QStringList &environment, const QString &logFile, int keepFd)
{
    kill();
    int out = -1;
    if (!logFile.isEmpty())
        out = open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    m_pid = spawn(program, arguments, environment, out, out, keepFd);
    if (out >= 0)
        close(out);
    m_exitCode = -1;
    m_signal = 0;
    // True means that fork worked; a program that cannot be executed shows up later as exit code
    // 127.
    return m_pid > 0;
}

bool ChildProcess::running()
{
    return m_pid > 0 && !wait(0);
}

bool ChildProcess::wait(int ms)
{
    if (m_pid <= 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return true;
        }
        // There is no such child to wait for, so the exit code and signal keep their earlier
        // values.
        if (r < 0 && errno != EINTR) {
            m_pid = -1;
            return true;
        }
        // Tested after waitpid, so wait(0) still looks once; running() depends on that.
        if (clock.elapsed() >= ms)
            return false;
        QThread::msleep(10);
    }
}

void ChildProcess::terminate(int graceMs)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!wait(graceMs))
        kill();
}

void ChildProcess::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    wait(5000);
}

QByteArray runToEnd(const QString &program, const QStringList &arguments,
                    const QStringList &environment, int &exitCode, int ms)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        exitCode = -1;
        return {};
    }
    const pid_t pid = spawn(program, arguments, environment, fds[1], -1, -1);
    // The parent's write end has to go, or read would never see the end of the output.
    close(fds[1]);
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    // The output is read until the program closes it; then it has a second or so to end.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(std::max<qint64>(0, ms - clock.elapsed()));
        if (poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        while (waitpid(pid, &status, WNOHANG) == 0) {
            // ms covers reading and ending together: with 30000 allowed and 29000 spent on output,
            // about 1000 remain.
            if (clock.elapsed() > ms) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                exitCode = -1;
                return out;
            }
            QThread::msleep(10);
        }
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace kxgui
