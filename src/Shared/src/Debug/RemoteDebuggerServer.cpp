#include "Debug/RemoteDebuggerServer.h"

#include <QStringList>

namespace Debug {

IDebugger* RemoteDebuggerServer::instance() {
    static RemoteDebuggerServer* server = new RemoteDebuggerServer();  // lives until the process ends
    return server;
}

void RemoteDebuggerServer::parseArguments(QString commandLine) {
    const QStringList parts = commandLine.split(' ', Qt::KeepEmptyParts);
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    storage.reserve(parts.size());
    for (const QString& part : parts) {
        storage.push_back(part.toLocal8Bit());
    }
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    parseArguments(static_cast<int>(argv.size()), argv.data());
}

void RemoteDebuggerServer::parseArguments(int /*argc*/, char** /*argv*/) {}

int64_t RemoteDebuggerServer::store(int command, std::shared_ptr<IBaseCallback> holder) {
    const int64_t id = ++nextCallbackId;
    callbacks[{id, command}] = std::move(holder);
    return id;
}

int64_t RemoteDebuggerServer::addCallback(std::function<void()> callback) {
    return store(4, std::make_shared<Callback<>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addCallbackForCommand2(std::function<void()> callback) {
    return store(2, std::make_shared<Callback<>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addIntCallback(std::function<void(int)> callback) {
    return store(6, std::make_shared<Callback<int>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addCallbackForCommand7(std::function<void()> callback) {
    return store(7, std::make_shared<Callback<>>(std::move(callback)));
}

void RemoteDebuggerServer::removeCallback(int64_t id) {
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        if (it->first.first == id) {
            callbacks.erase(it);
            return;
        }
    }
}

}  // namespace Debug
