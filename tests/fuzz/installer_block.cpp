// The installer's own file as it reads it at start: the block appended at its end (marker, sizes,
// the archive's place, the enciphered configuration). Whatever the file holds, the numbers taken
// must fit inside it.
#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "DataCenter.h"
#include "fuzz_files.h"
#include "win/module_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    qputenv("QT_LOGGING_RULES", "*=false");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto image = fuzz::scratch() / "Kestrin";
    fuzz::writeFile(image, data, size);
    win::setModuleFileNameForTest(QString::fromStdString(image.string()));
    DataCenter center;
    const qint64 total = qint64(size);
    if (center.archiveSize() < 0 || center.compressDataPos() < 0 ||
        center.compressDataPos() + center.archiveSize() > total) {
        abort();
    }
    return 0;
}
