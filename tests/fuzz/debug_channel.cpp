// Lines from the debug tool: Base64 of an AES cipher of a JSON command, one per line. With the first
// byte odd the rest is taken as the lines as they arrive; with it even the rest is a command that
// is first enciphered as the tool does, so the commands are reached too.
#include <QByteArray>
#include <QString>

#include "Config/ConfigHeader.h"
#include "Debug/RemoteDebuggerServer.h"
#include "System/AesHelper.h"
#include "client_files.h"

namespace {

class Channel : public Debug::RemoteDebuggerServer {
public:
    using RemoteDebuggerServer::handleLine;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    Channel channel;
    if (data[0] & 1) {
        for (const QByteArray& line : rest.split('\n')) {
            channel.handleLine(QString::fromUtf8(line));
        }
    } else {
        std::string error;
        const QByteArray cipher = AesHelper::encryptBytes(rest, Config::debugToolKey().toUtf8(), &error);
        channel.handleLine(QString::fromLatin1(cipher.toBase64()));
    }
    return 0;
}
