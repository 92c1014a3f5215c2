#include "ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "app/paths.h"

namespace brevant::ui {
namespace {
constexpr char kShowRequest[] = "show\n";
}

std::string InstanceSocketPath() {
    return RuntimeFilePath(std::string(kApplicationName) + ".socket").value_or(std::string());
}

bool InstanceServer::Listen(const std::string& path, std::function<void()> onShowRequest) {
    on_show_ = std::move(onShowRequest);
    const QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    server_ = new QLocalServer();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) return false;
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->readAll().contains("show") && on_show_) on_show_();
                socket->disconnectFromServer();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

InstanceServer::~InstanceServer() {
    if (server_) {
        server_->close();
        delete server_.data();
    }
}

bool InstanceServer::AskToShow(const std::string& path, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.write(kShowRequest);
    const bool written = socket.waitForBytesWritten(timeout_ms);
    socket.waitForDisconnected(timeout_ms);
    return written;
}

}  // namespace brevant::ui
