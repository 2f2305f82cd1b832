// Messages to the running instance: a local peer connects to the single-instance socket and sends
// the input in pieces (its first byte gives their size). The reader must take only whole messages
// within its limit, and never hold a connection open once the peer has gone.
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "singleapp/QtSingleApplication.h"

namespace {

QtSingleApplication* app = nullptr;
int received = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const QByteArray home = QByteArray::fromStdString(fuzz::scratch().string());
    qputenv("XDG_RUNTIME_DIR", home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app = new QtSingleApplication(QStringLiteral("fuzz-instance"), *argc, *argv);
    if (app->isRunning()) {
        abort();
    }
    QObject::connect(app, &QtSingleApplication::messageReceived, [](const QString&) { ++received; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = 1 + data[0];
    ++data;
    --size;
    auto* server = app->findChild<QLocalServer*>();
    if (!server) {
        abort();
    }
    QLocalSocket peer;
    peer.connectToServer(QtSingleApplication::socketPathFor(QStringLiteral("fuzz-instance")));
    if (!peer.waitForConnected(1000)) {
        abort();
    }
    for (size_t at = 0; at < size && peer.state() == QLocalSocket::ConnectedState; at += piece) {
        peer.write(reinterpret_cast<const char*>(data) + at, qint64(std::min(piece, size - at)));
        peer.waitForBytesWritten(100);
        QCoreApplication::processEvents();
    }
    peer.disconnectFromServer();
    // The reader's side of the connection ends with the peer's; a bounded wait turns a reader that
    // keeps it into a finding.
    QElapsedTimer waited;
    waited.start();
    while (!server->findChildren<QLocalSocket*>().isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (waited.elapsed() > 1000) {
            abort();
        }
    }
    return 0;
}
