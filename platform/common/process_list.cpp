/*
 * Lists running processes by reading the numbered directories of a proc tree, and logs their names
 * as one comma-separated line.
 */
#include "common/process_list.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/log_stream.h"

namespace common::diagnosis {

std::vector<std::string> ProcessListReporter::processNames(const std::string& procRoot) {
    // readdir() gives no fixed order, so the map sorts by number: 9 comes before 10, unlike a sort
    // by directory name.
    std::map<long, std::string> byPid;
    DIR* dir = opendir(procRoot.c_str());
    if (!dir) {
        // A root that cannot be opened gives the same empty list as one without processes.
        return {};
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only names that are a positive number to the last character; "self", ".." and
        // "12x" are skipped.
        if (end == entry->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        std::ifstream comm(procRoot + "/" + entry->d_name + "/comm");
        std::string name;
        // A process may end between the listing and the read.
        if (comm && std::getline(comm, name) && !name.empty()) {
            byPid.emplace(pid, name.substr(0, 64));
        }
    }
    closedir(dir);
    std::vector<std::string> names;
    names.reserve(byPid.size());
    for (auto& [pid, name] : byPid) {
        names.push_back(std::move(name));
    }
    return names;
}

void ProcessListReporter::logProcessList() {
    const std::vector<std::string> names = processNames();
    std::string text;
    for (const std::string& name : names) {
        // Empty names were dropped earlier, so the text is empty only before the first name.
        if (!text.empty()) {
            text += ", ";
        }
        text += name;
    }
    LogStream::push(1, __FILE__, __LINE__, "common::diagnosis::ProcessListReporter::logProcessList",
                    "process list(%zu): %s", names.size(), text.c_str());
}

}  // namespace common::diagnosis
