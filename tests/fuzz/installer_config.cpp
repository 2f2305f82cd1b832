// The installer's configuration record: its JSON, and the enciphered text it is carried in. A
// record that does not parse leaves every field as it was.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "InstallerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    InstallerConfig record;
    if (data[0] & 1) {
        record.loadEncrypted(QString::fromLatin1(bytes));
    } else {
        record.parseJson(bytes);
        if (!record.IsLoaded && (!record.ProductName.isEmpty() || record.SupportLanguage != QStringList{"zh-cn"})) {
            abort();
        }
    }
    (void)record.encryptedRuntimeConfig();
    return 0;
}
