#pragma once

#include <QString>

struct InstallerConfig;

// The installer's registry operations: autorun, the shared device id, the installed state, the
// uninstall entry and the shortcuts. Each operation opens the store afresh and keeps no state
// between calls.
class InstallRegistry {
public:
    InstallRegistry() = default;

    static QString uninstallKey(const QString& productName);

    // The device id shared with the client: the stored one, else a new one made from the machine
    // GUID and the time, stored for both.
    static QString deviceId();
    // True when the client's autorun value exists and is not empty; never writes.
    static bool checkAutoRun();
    // Stores the autorun command with "/" turned into "\".
    // The registry store makes a Run value's autostart entry, which starts the launcher at log-in.
    static void setAutoRun(const QString& command);
    // True when the key's number value Installed is 1.
    static bool isInstalled(const QString& keyPath);

    // The values of the uninstall entry, in their order; without an uninstall program, no UninstallString.
    static void writeUninstallEntry(const InstallerConfig& config, const QString& installDir,
                                    qint64 needSpace);
    // The desktop shortcut to the launcher, made afresh.
    static void createDesktopShortcut(const QString& localizedName, const QString& launcher,
                                      const QString& installDir);
    // The menu folder <Programs>/<ProductName> with the launcher shortcut (no uninstall shortcut: no
    // uninstall program ships here); its path, or an empty text when the folder cannot be made.
    static QString createMenuShortcuts(const QString& productName, const QString& localizedName,
                                       const QString& launcher, const QString& installDir);
};
