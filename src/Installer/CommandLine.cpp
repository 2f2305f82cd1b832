#include "CommandLine.h"

#include "InstallerConfig.h"

CommandLine CommandLine::parse(const QStringList& arguments, const InstallerConfig& config, std::FILE* out) {
    CommandLine line;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (option == QLatin1String("--info")) {
            // Standard output is always there, so this is the attached-console road: the line once,
            // flushed before start-up goes on, so that a reader of a pipe gets it while the window is open.
            std::fprintf(out, "AppId=%s CPS=%s Channel=%s SubChannel=%s\n", config.AppId.toUtf8().constData(),
                         config.CPS.toUtf8().constData(), config.Channel.toUtf8().constData(),
                         config.SubChannel.toUtf8().constData());
            std::fflush(out);
            break;
        }
        if (option == QLatin1String("-d")) {
            line.deleteSelf = true;
            continue;
        }
        const bool takesValue = option == QLatin1String("-u") || option == QLatin1String("-id") ||
                                option == QLatin1String("-strategy");
        if (!takesValue) {
            continue;
        }
        if (i + 1 >= arguments.size()) {
            break;
        }
        const QString value = arguments.at(++i);
        if (option == QLatin1String("-u")) {
            line.installDir = value;
        } else if (option == QLatin1String("-id")) {
            line.strategyId = value.toInt();
        } else {
            line.strategyUrl = value;
        }
    }
    return line;
}
