#pragma once

// The installer's registry operations: autorun, the shared device id and the installed state.
// Each operation opens the store afresh and keeps no state between calls.
class InstallRegistry {
public:
    InstallRegistry() = default;
};
