#include "termination_request.h"

#include <QMetaObject>
#include <cerrno>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#endif

namespace {

QObject* gContext = nullptr;
std::function<void()>* gHandler = nullptr;

void runHandler() {
    if (gHandler && *gHandler)
        (*gHandler)();
}

#if defined(Q_OS_WIN)

// Runs on a thread of its own that the system starts; the process ends when
// it returns from a close, logoff or shutdown event, so it waits for the
// handler on the window's thread.
BOOL WINAPI consoleHandler(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (gContext) {
                QMetaObject::invokeMethod(gContext, &runHandler, Qt::BlockingQueuedConnection);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

#elif defined(Q_OS_UNIX)

// The signal handler only writes a byte into a socket that the event loop
// watches: everything else happens outside the signal.
int gSignalPipe[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
}

#endif

}  // namespace

bool onTerminationRequest(QObject* context, std::function<void()> handler) {
    delete gHandler;
    gHandler = new std::function<void()>(std::move(handler));
    gContext = context;
#if defined(Q_OS_WIN)
    return SetConsoleCtrlHandler(consoleHandler, TRUE) != 0;
#elif defined(Q_OS_UNIX)
    if (gSignalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
            return false;
        for (const int fd : gSignalPipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(gSignalPipe[0], F_SETFL, ::fcntl(gSignalPipe[0], F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        while (::read(gSignalPipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
        runHandler();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
#else
    return false;
#endif
}
