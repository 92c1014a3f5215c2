// The first running copy listens on a local socket next to its lock file; a second start asks it
// to bring its window back and then exits, and brevantctl hands it the commands that change the
// keyboard or the database (see app/instance_requests.h for what goes over the socket).
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "app/instance_requests.h"

class QLocalServer;
class QLocalSocket;

namespace brevant::ui {

class InstanceServer {
  public:
    // Listens at path (an old socket file left by a crash is replaced; the caller holds the
    // instance lock). onShowRequest runs on the GUI thread for every request.
    bool Listen(const std::string& path, std::function<void()> onShowRequest);
    // A command handed over: onRun runs on the GUI thread and calls reply once, from any
    // thread, with the outcome (an asker that has gone by then is not answered). Without it,
    // every command is declined.
    using Reply = std::function<void(const ForwardedReply&)>;
    void OnRunRequest(std::function<void(const ForwardedCommand&, Reply)> onRun) {
        on_run_ = std::move(onRun);
    }
    // brevantctl serve handed over: onServe runs on the GUI thread and calls reply once; unless
    // the reply says it serves (exit code 0) the connection then closes. The function it returns
    // (may be empty) runs on the GUI thread once the asker's connection has closed. Without it,
    // every serve request is declined.
    using ServeHandler = std::function<std::function<void()>(const ServeRequest&, Reply)>;
    void OnServeRequest(ServeHandler onServe) { on_serve_ = std::move(onServe); }
    ~InstanceServer();

    // Asks the copy listening at path to show its window; true when it was told.
    static bool AskToShow(const std::string& path, int timeout_ms = 2000);

  private:
    void TakeServeRequest(QLocalSocket* socket, const ServeRequest& request);

    QPointer<QLocalServer> server_;
    std::function<void()> on_show_;
    std::function<void(const ForwardedCommand&, Reply)> on_run_;
    ServeHandler on_serve_;
};

std::string InstanceSocketPath();

}  // namespace brevant::ui
