#include <cstdio>
#include <cstring>

#include "DataCenter.h"

int main(int argc, char** argv) {
    // Read before any Qt application exists: its facts name the single instance.
    DataCenter* dataCenter = DataCenter::instance();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--info") == 0) {
            const InstallerConfig config = dataCenter->config();
            std::printf("AppId=%s CPS=%s Channel=%s SubChannel=%s\n", config.AppId.toUtf8().constData(),
                        config.CPS.toUtf8().constData(), config.Channel.toUtf8().constData(),
                        config.SubChannel.toUtf8().constData());
            std::fflush(stdout);
            break;
        }
    }
    return 0;
}
