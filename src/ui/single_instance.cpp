/*
 * Serves requests from later starts of the program over a local socket. Listen replaces any
 * leftover socket file, then listens. For each connection it collects bytes until one whole
 * request is recognised. A show request calls the show handler and drops the connection. A run or
 * serve request is decoded from its frame and passed to the registered handler with a Reply
 * callback. That callback may be called from any thread; it queues its write onto the
 * application's thread before touching the socket. Each connection serves one request, and every
 * socket deletes itself once disconnected. AskToShow is the asking side: a blocking connect, write
 * and wait.
 */
#include "ui/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>
#include <string_view>
#include <utility>

#include "app/paths.h"

namespace brevant::ui {

std::string InstanceSocketPath() {
    return brevant::InstanceSocketPath();
}

bool InstanceServer::Listen(const std::string& path, std::function<void()> onShowRequest) {
    on_show_ = std::move(onShowRequest);
    const QString name = QString::fromStdString(path);
    // Without removing a socket file left behind, listen would fail on the name.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer();
    // UserAccessOption limits who may connect to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) return false;
    // With the server as context object, the handler is disconnected when the destructor deletes
    // the server.
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
        // nextPendingConnection returns null once every queued connection is taken, so one signal
        // can hand over several connections.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Both values are shared by every call of this connection's readyRead handler. The
            // buffer holds all bytes so far, since a request may arrive in pieces; taken records
            // that the one request was accepted.
            auto buffer = std::make_shared<QByteArray>();
            auto taken = std::make_shared<bool>(false);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer,
                                                                        taken] {
                buffer->append(socket->readAll());
                if (*taken) return;  // one request per connection
                // The whole buffer is looked at again on each arrival, so a request split over
                // several reads matches once it is complete.
                const auto line = std::string_view(buffer->constData(), buffer->size());
                if (line.starts_with("show")) {
                    *taken = true;
                    if (on_show_) on_show_();
                    socket->disconnectFromServer();
                    return;
                }
                constexpr std::string_view run = kRunRequestLine;
                constexpr std::string_view serve = kServeRequestLine;
                // True while what has arrived is a proper prefix of a request word, e.g. 3 bytes
                // of a 5-byte word. The connection then waits for more instead of being dropped as
                // unknown.
                const auto begins = [&line](std::string_view request) {
                    return line.size() < request.size() && request.starts_with(line);
                };
                if (begins(run) || begins(serve)) return;  // more to come
                if (line.starts_with(serve)) {
                    // The result is empty for a bad frame (dropped), holds an empty value while
                    // the frame is still incomplete (wait), and otherwise holds the request.
                    auto request = DecodeServeFrame(line.substr(serve.size()), nullptr);
                    if (!request) {
                        socket->disconnectFromServer();
                        return;
                    }
                    if (!*request) return;
                    *taken = true;
                    TakeServeRequest(socket, **request);
                    return;
                }
                if (!line.starts_with(run)) {  // nothing we know: the asker is let go
                    socket->disconnectFromServer();
                    return;
                }
                // Same three outcomes as a serve frame: bad, incomplete or complete.
                auto command = DecodeRunFrame(line.substr(run.size()), nullptr);
                if (!command) {
                    socket->disconnectFromServer();
                    return;
                }
                if (!*command) return;  // more to come
                *taken = true;
                // The QPointer lets the queued write find out that the socket was already deleted
                // after the asker disconnected.
                QPointer<QLocalSocket> asker(socket);
                Reply reply = [asker](const ForwardedReply& outcome) {
                    const QByteArray bytes = QByteArray::fromStdString(EncodeReply(outcome));
                    // From any thread: the socket is looked at on its own thread only.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [asker, bytes] {
                            if (!asker) return;
                            asker->write(bytes);
                            asker->flush();
                            asker->disconnectFromServer();
                        },
                        Qt::QueuedConnection);
                };
                // With no run handler, the asker still gets an answer, marked declined, through
                // the same queued path.
                if (!on_run_) {
                    ForwardedReply declined;
                    declined.declined = true;
                    reply(declined);
                    return;
                }
                // The handler now owns reply; the connection stays open until reply is called.
                on_run_(**command, std::move(reply));
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void InstanceServer::TakeServeRequest(QLocalSocket* socket, const ServeRequest& request) {
    QPointer<QLocalSocket> asker(socket);
    Reply reply = [asker](const ForwardedReply& outcome) {
        const QByteArray bytes = QByteArray::fromStdString(EncodeReply(outcome));
        // Whether the connection stays open is fixed here. For example, declined false with
        // exit_code 0 keeps it; exit_code 1 writes the reply and then disconnects.
        const bool serving = !outcome.declined && outcome.exit_code == 0;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [asker, bytes, serving] {
                if (!asker) return;
                asker->write(bytes);
                asker->flush();
                if (!serving) asker->disconnectFromServer();
            },
            Qt::QueuedConnection);
    };
    if (!on_serve_) {
        ForwardedReply declined;
        declined.declined = true;
        reply(declined);
        return;
    }
    // The returned function, if there is one, is wrapped below so it fires only once.
    std::function<void()> ended = on_serve_(request, std::move(reply));
    if (!ended) return;
    // Once, when the asker goes (or the socket goes with the program).
    auto once = std::make_shared<std::function<void()>>(std::move(ended));
    // Either of two signals may call this first. std::exchange empties the shared function before
    // calling it, so the second signal finds nothing to run.
    const auto run_once = [once] {
        if (*once) std::exchange(*once, nullptr)();
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, run_once);
    // The application is the context here, so this connection outlives the socket whose
    // destruction it watches.
    QObject::connect(socket, &QObject::destroyed, QCoreApplication::instance(), run_once);
}

InstanceServer::~InstanceServer() {
    // The server has no parent, so it is deleted here, after close stops new connections. The
    // QPointer is null if it was already deleted.
    if (server_) {
        server_->close();
        delete server_.data();
    }
}

// Each wait may take up to timeout_ms. The result rests only on the write; the disconnect wait
// just gives the listener time to act, and its outcome is ignored.
bool InstanceServer::AskToShow(const std::string& path, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.write(kShowRequestLine);
    const bool written = socket.waitForBytesWritten(timeout_ms);
    socket.waitForDisconnected(timeout_ms);
    return written;
}

}  // namespace brevant::ui
