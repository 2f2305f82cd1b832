// 7-Zip's console output as the installer's extraction worker reads it: the listing whose last line
// gives the unpacked size, then the chunks of progress output, each after a form feed. The bytes
// done are never negative and never more than the size.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

#include "Setup/Process7zWorker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> pieces = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\f');
    const qint64 total = Process7zWorker::totalSizeOfListing(pieces.first());
    if (total < 0) {
        abort();
    }
    for (int i = 1; i < pieces.size() && total > 0; ++i) {
        const qint64 done = Process7zWorker::progressOfOutput(pieces[i], total);
        if (done < -1 || done > total) {
            abort();
        }
    }
    return 0;
}
