// The first running copy listens on a local socket next to its lock file; a second start asks it
// to bring its window back and then exits.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

class QLocalServer;

namespace brevant::ui {

class InstanceServer {
  public:
    // Listens at path (an old socket file left by a crash is replaced; the caller holds the
    // instance lock). onShowRequest runs on the GUI thread for every request.
    bool Listen(const std::string& path, std::function<void()> onShowRequest);
    ~InstanceServer();

    // Asks the copy listening at path to show its window; true when it was told.
    static bool AskToShow(const std::string& path, int timeout_ms = 2000);

  private:
    QPointer<QLocalServer> server_;
    std::function<void()> on_show_;
};

std::string InstanceSocketPath();

}  // namespace brevant::ui
