// The system's request that the program end now: SIGTERM, SIGHUP and SIGINT
// on POSIX systems (a logout, a shutdown, kill, a closed terminal), the
// console's close, logoff and shutdown events on Windows. The desktop
// session's own end comes through QGuiApplication::commitDataRequest.
#pragma once

#include <QObject>
#include <functional>

// From now on, such a request runs handler in context's thread, from its
// event loop, and the program goes on after it only as handler decides (it
// usually keeps what must be kept and quits the application). A second
// request while handler runs is not lost: it runs handler again.
// False when the system offers no way to learn of such requests.
bool onTerminationRequest(QObject* context, std::function<void()> handler);
