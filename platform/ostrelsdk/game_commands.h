#pragma once

#include <QString>

#include <string>

// The commands of the in-game SDK that this SDK answers itself during a play session, and its web view.
namespace ostrel_sdk::game {

struct Answer {
    std::string text;
    // A notification that follows the answer on the SDK's thread; empty for none.
    std::string notification;
};

// True when the command is one of them.
bool answer(const QString& name, const QString& param, Answer* out);
// What every web-view command answers.
std::string webViewAnswer();
// The message the web view raises for a command: ("on_" + function, param).
std::string webViewEvent(const std::string& function);

}  // namespace ostrel_sdk::game
