#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

struct InstallerConfig;

// What the installer's command line asks for: -u <install dir>, -d, -id <strategy id>,
// -strategy <report URL> and --info.
struct CommandLine {
    QString installDir;
    bool deleteSelf = false;
    int strategyId = 0;
    QString strategyUrl;

    // arguments: without the program. --info writes the channel line to out at once and ends the
    // reading; an option whose value is missing ends it too.
    static CommandLine parse(const QStringList& arguments, const InstallerConfig& config, std::FILE* out);
};
