// The player's input forwarded to the game: keys, mouse, IME text, clipboard, gamepad; the cursor.
#include "Business/ViewDataController/GameWindowDataController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "Business/BusinessData/GameActionLogsCollector.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"
#include "api/corvell.h"
#include "win/window_control.h"

namespace {

using GameWindowParts::overlay;
using GameWindowParts::windowController;
using GameWindowParts::windowManager;

// Windows virtual-key codes, which also serve as indexes into keyStates. 16, 17 and 18 are the
// side-neutral Shift, Control and Alt.
constexpr int kVkShift = 16;
constexpr int kVkControl = 17;
constexpr int kVkMenu = 18;
constexpr int kVkCapital = 20;
constexpr int kVkNumLock = 144;
constexpr int kVkScroll = 145;
constexpr int kVkF4 = 0x73;

// Action log types: keys 1 down and 2 up, mouse buttons 3 down and 4 up (1 left, 2 right, 4 middle).
constexpr int kKeyDownAction = 1;
constexpr int kKeyUpAction = 2;
constexpr int kButtonDownAction = 3;
constexpr int kButtonUpAction = 4;
int actionButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

// XInput button bits.
constexpr uint16_t kGamepadStart = 0x0010;
constexpr uint16_t kGamepadLeftShoulder = 0x0100;
constexpr uint16_t kMicrosoftVendor = 0x045E;
constexpr qint64 kPauseToastSpacingMs = 1600;
// The gamepad tip's banner: 1 its button clicked, 2 its countdown ran out.
void reportGamepadTip(int op) {
    IngameBannerReportWorker banner(8, op);
    banner.triggerReport();
}

struct ModifierPair {
    int generic;
    int left;
    int right;
};
constexpr ModifierPair kModifierVariants[] = {{kVkShift, 160, 161}, {kVkControl, 162, 163}, {kVkMenu, 164, 165}};
// Matches the side-neutral code alone: 17 gives the entry with 162 and 163, while 162 itself gives
// null and is then handled like an ordinary key. The pointer refers to the constant table, so
// nobody frees it.
const ModifierPair* modifierVariant(int code) {
    for (const ModifierPair& pair : kModifierVariants) {
        if (pair.generic == code) {
            return &pair;
        }
    }
    return nullptr;
}
// Shift and Alt in their neutral, left and right codes. For these triggerKeyDown_slot forwards the
// first down and drops repeats until the up; Control and other keys do repeat to the core.
bool isNoRepeatKey(int code) {
    return code == kVkShift || code == kVkMenu || code == 160 || code == 161 || code == 164 || code == 165;
}
constexpr int kLockKeys[] = {kVkCapital, kVkNumLock, kVkScroll};
bool isLockKey(int code) { return code == kVkCapital || code == kVkNumLock || code == kVkScroll; }

}  // namespace

void GameWindowDataController::refreshGameCursor() {
    NimbraWindowController* controller = windowController();
    if (controller == nullptr) {
        return;
    }
    const QCursor cursor = controller->createGameCursor();
    if (cursorShown) {
        // Qt keeps override cursors on a stack. The first is pushed and later ones replace it, so
        // that the stack does not grow with each refresh; overrideCursorSet tells which case
        // holds.
        if (overrideCursorSet) {
            QGuiApplication::changeOverrideCursor(cursor);
        } else {
            QGuiApplication::setOverrideCursor(cursor);
            overrideCursorSet = true;
        }
    }
    gameCursor = cursor;
}

void GameWindowDataController::gameWindowSizeChanged_slot(QSize) { refreshGameCursor(); }

// Every key sent to the core goes to the action log with the core's answer.
void GameWindowDataController::sendKeyDown(corvell::ICorvell* core, int code) {
    const int result = core->keyboardDown(static_cast<uint8_t>(code));
    if (actionLogsCollector != nullptr) {
        actionLogsCollector->collectKeyboardAction(kKeyDownAction, code, result);
    }
}

void GameWindowDataController::sendKeyUp(corvell::ICorvell* core, int code) {
    const int result = core->keyboardUp(static_cast<uint8_t>(code));
    if (actionLogsCollector != nullptr) {
        actionLogsCollector->collectKeyboardAction(kKeyUpAction, code, result);
    }
}

// Records a key as held in keyStates, then forwards it if a session is live. Key up, deactivation
// and recoverCursorState go by this record later, so it is made even where nothing is sent.
void GameWindowDataController::triggerKeyDown_slot(int keyCode) {
    if (keyCode < 0 || keyCode > 255 || !windowActive) {
        return;
    }
    if (isNoRepeatKey(keyCode) && keyStates[keyCode] == 1) {
        return;
    }
    keyStates[keyCode] = 1;
    // Alt+Q and Alt+F4 are not passed to the core. With Alt held, keyStates[18] is 1, so a Q down
    // ends here; without Alt it goes on as a plain Q.
    if ((keyCode == 'Q' || keyCode == kVkF4) && keyStates[kVkMenu] == 1) {
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    // A modifier goes out twice, first as its left or right key, then as the neutral code. With
    // the right Shift held, code 16 sends 161 and then 16; if the right key is not down, the left
    // code 160 is taken.
    if (const ModifierPair* pair = modifierVariant(keyCode)) {
        const int variant = winplatform::isKeyDown(pair->right) ? pair->right : pair->left;
        LOG_TRACE("Send key {} down to game.", variant);
        // Control repeats reach this point, so the side code is sent only on its first down.
        if (keyStates[variant] == 0) {
            sendKeyDown(core, variant);
            keyStates[variant] = 1;
        }
    }
    LOG_TRACE("Send key {} down to game.", keyCode);
    sendKeyDown(core, keyCode);
    emit triggerGameKeepPlaying();
    if (keyCode == kVkMenu) {
        LOG_TRACE("Alt state set to down.");
    }
}

void GameWindowDataController::triggerKeyUp_slot(int keyCode) {
    if (keyCode < 0 || keyCode > 255 || !windowActive) {
        return;
    }
    // A lock key counts as held while its lock is on. Pressing Caps Lock to switch it on sends a
    // down and withholds the up here; the next press switches it off, the test fails, and the up
    // goes out with the state back at 0.
    if (isLockKey(keyCode) && winplatform::isLockToggled(keyCode) && keyStates[keyCode] == 1) {
        return;
    }
    // A key without a recorded down sends nothing, for example one whose state was reset while the
    // window was inactive.
    if (keyStates[keyCode] == 0) {
        return;
    }
    keyStates[keyCode] = 0;
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    // The neutral code does not say which side was let go, so both recorded sides are released,
    // and before the neutral code as on the way down.
    if (const ModifierPair* pair = modifierVariant(keyCode)) {
        if (keyStates[pair->left] == 1) {
            LOG_TRACE("Send left key {} up to game.", pair->left);
            sendKeyUp(core, pair->left);
            keyStates[pair->left] = 0;
        }
        if (keyStates[pair->right] == 1) {
            LOG_TRACE("Send right key {} up to game.", pair->right);
            sendKeyUp(core, pair->right);
            keyStates[pair->right] = 0;
        }
    }
    LOG_TRACE("Send key {} up to game.", keyCode);
    sendKeyUp(core, keyCode);
    emit triggerGameKeepPlaying();
    if (keyCode == kVkMenu) {
        LOG_TRACE("Alt state set to up.");
        // Must follow the clearing of keyStates above: recoverCursorState does nothing while Alt
        // is marked as held.
        recoverCursorState();
    }
}

// Keeps the core's keys and the local cursor in step with the window's focus. Without a live core
// it returns before windowActive is touched, so this slot then leaves the flag as it was.
void GameWindowDataController::triggerActive_slot(bool isActive, bool) {
    LOG_DEBUG("Game window {}active.", isActive ? "" : "de");
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    windowActive = isActive;
    LOG_TRACE("Current window state is {}.", isActive ? "active" : "inactive");
    if (isActive) {
        // Deactivation resets the lock keys too, and a lock may be switched while another window
        // is active. Each is compared with the system's toggle: Num Lock on with state 0 sends a
        // down for 144, off with state 1 sends an up, and a match sends nothing.
        for (int code : kLockKeys) {
            const bool toggled = winplatform::isLockToggled(code);
            if (toggled && keyStates[code] == 0) {
                keyStates[code] = 1;
                sendKeyDown(core, code);
            } else if (!toggled && keyStates[code] == 1) {
                keyStates[code] = 0;
                sendKeyUp(core, code);
            }
        }
        // Alt may already be held when the window gains focus, its down having gone elsewhere.
        // Marking it here also keeps recoverCursorState from hiding the cursor until Alt is
        // released.
        if (winplatform::isKeyDown(kVkMenu)) {
            LOG_DEBUG("Active, alt is still down.");
            keyStates[kVkMenu] = 1;
            sendKeyDown(core, kVkMenu);
        }
        if (activateTimer == nullptr) {
            activateTimer = TimerOperator::createTimer(this, true);
            connect(activateTimer, &TimerOperator::TickTimer::timeout, this,
                    &GameWindowDataController::onActivateTimeout);
        }
        activateTimer->stop();
        activateTimer->start(150);
        return;
    }
    if (activateTimer != nullptr) {
        activateTimer->stop();
    }
    // The game had the cursor hidden, but the user needs it outside the game. remoteCursorVisible
    // keeps the game's wish, and on return recoverCursorState hides the cursor again.
    if (!remoteCursorVisible) {
        setCursorShown(true);
    }
    // Once inactive, triggerKeyUp_slot ignores releases, so a key held now would stay down in the
    // game. Each recorded key is released here, side codes of the modifiers included.
    for (int code = 0; code < 256; ++code) {
        if (keyStates[code] == 1) {
            LOG_DEBUG("Deactive, reset key {} state.", code);
            keyStates[code] = 0;
            sendKeyUp(core, code);
        }
    }
    windowIdle = false;
}

void GameWindowDataController::onActivateTimeout() {
    // Any of the three can change during the wait. The end of a move or of the idle state recovers
    // the cursor by itself.
    if (!windowActive || windowMoving || windowIdle) {
        LOG_TRACE("Ignore activate: {}/{}/{}.", windowActive, windowMoving, windowIdle);
        return;
    }
    GameWindowOverlayController* o = overlay();
    // An open popup needs the mouse, so its window is activated and the cursor is left alone.
    if (o != nullptr && o->hasPopup()) {
        emit triggerActivateOverlayWindow();
    } else {
        recoverCursorState();
    }
}

void GameWindowDataController::triggerWindowMove_slot(bool enterMove) {
    LOG_DEBUG("Window move: {}.", enterMove);
    windowMoving = enterMove;
    if (!enterMove) {
        GameWindowOverlayController* o = overlay();
        if (o != nullptr && o->hasPopup()) {
            emit triggerActivateOverlayWindow();
        } else {
            recoverCursorState();
        }
    }
}

void GameWindowDataController::triggerEnterIdle_slot(bool enterIdle) {
    LOG_DEBUG("Enter idle.");
    // Compares with the old windowIdle, so only a change from idle to not idle recovers the
    // cursor; the flag is therefore stored last. During a move the recovery is left to
    // triggerWindowMove_slot.
    if (windowIdle && !enterIdle && !windowMoving) {
        recoverCursorState();
    }
    windowIdle = enterIdle;
}

// Hides the local cursor again and puts the pointer back where the game last placed it, provided
// the window is active, Alt is up and the game itself wants no visible cursor.
void GameWindowDataController::recoverCursorState() {
    LOG_DEBUG("Recover cursor state.");
    if (remoteCursorVisible) {
        LOG_DEBUG("Cursor is visible, no need to recover.");
        return;
    }
    if (!windowActive) {
        LOG_DEBUG("Window is not activate state, no need to recover.");
        return;
    }
    if (keyStates[kVkMenu] == 1) {
        LOG_DEBUG("Alt is down, no need to recover.");
        return;
    }
    setCursorShown(false);
    emit triggerMoveCursorPercent(static_cast<float>(cursorPercentX), static_cast<float>(cursorPercentY));
}

// Switches between gameCursor and a blank one. An unchanged request returns at once, so the
// signals and the guide below fire only on a real change.
void GameWindowDataController::setCursorShown(bool shown) {
    if (shown == cursorShown) {
        return;
    }
    LOG_DEBUG("{} cursor.", shown ? "Show" : "Hide");
    cursorShown = shown;
    const QCursor cursor = shown ? gameCursor : QCursor(Qt::BlankCursor);
    if (overrideCursorSet) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        overrideCursorSet = true;
    }
    emit triggerClipCursor(!shown);
    emit cursorVisibilityChanged(shown);
    // The guide appears with the first hidden cursor. The pending flag is cleared before the
    // overlay is looked up, so it is tried once; the setting is turned off only if an overlay was
    // there to show it.
    if (!shown && cursorGuidePending) {
        cursorGuidePending = false;
        if (GameWindowOverlayController* o = overlay()) {
            o->showMessageToast(uiText("pc_show_cursor_guide_tips"), nullptr, nullptr, QStringLiteral("我知道了"), 7,
                                QString(), nullptr, QString(), QString());
            if (ConfigCenter* config = ConfigCenter::instance()) {
                config->setShowCursorGuideVisible(false);
            }
        }
    }
}

void GameWindowDataController::triggerMouseVisibilityChanged_slot(bool visible) {
    if (!sessionLive) {
        return;
    }
    LOG_DEBUG("Cursor visibility changed: {}.", visible ? "visible" : "invisible");
    if (windowActive && !windowMoving && !windowIdle) {
        setCursorShown(visible);
        // A cursor that the game newly shows starts at the centre, 0.5 in both directions.
        // remoteCursorVisible must still hold the old value here, hence its assignment at the end.
        if (visible && !remoteCursorVisible) {
            triggerMousePositionChanged_slot(0.5, 0.5);
        }
    }
    remoteCursorVisible = visible;
}

void GameWindowDataController::triggerMousePositionChanged_slot(double x, double y) {
    LOG_TRACE("Mouse position changed to ({}, {}).", x, y);
    if (windowActive && !windowMoving && !windowIdle) {
        emit triggerMoveCursorPercent(static_cast<float>(x), static_cast<float>(y));
    }
    // Stored even when the pointer must not be moved now; recoverCursorState sends the position
    // later.
    cursorPercentX = x;
    cursorPercentY = y;
}

void GameWindowDataController::triggerMouseMove_slot(QPointF pos, QSize relative) {
    LOG_TRACE("Mouse move: ({}, {}), ({}, {}).", pos.x(), pos.y(), relative.width(), relative.height());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    core->mouseMove(pos.x(), pos.y(), relative.width(), relative.height());
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMousePress_slot(Qt::MouseButton button, QPointF pos) {
    LOG_TRACE("Mouse press: {} at ({}, {}).", static_cast<int>(button), pos.x(), pos.y());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    // Stays -1 with name null for a button other than the three, which skips sending, logging and
    // the error check. For the three, a 0 from the core counts as failure.
    int result = -1;
    const char* name = nullptr;
    if (button == Qt::LeftButton) {
        name = "left";
        result = core->mouseLeftDown(pos.x(), pos.y());
    } else if (button == Qt::MiddleButton) {
        name = "middle";
        result = core->mouseMiddleDown(pos.x(), pos.y());
    } else if (button == Qt::RightButton) {
        name = "right";
        result = core->mouseRightDown(pos.x(), pos.y());
    }
    if (name != nullptr) {
        LOG_TRACE("Send {} button down to game.", name);
        if (actionLogsCollector != nullptr) {
            actionLogsCollector->collectMouseAction(kButtonDownAction, actionButton(button), result);
        }
        if (result == 0) {
            LOG_ERROR("Send {} button down to game, but result is unexpected.", name);
        }
    }
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMouseRelease_slot(Qt::MouseButton button, QPointF pos) {
    LOG_TRACE("Mouse release: {} at ({}, {}).", static_cast<int>(button), pos.x(), pos.y());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    int result = 0;
    if (button == Qt::LeftButton) {
        LOG_TRACE("Send left button up to game.");
        result = core->mouseLeftUp(pos.x(), pos.y());
    } else if (button == Qt::MiddleButton) {
        LOG_TRACE("Send middle button up to game.");
        result = core->mouseMiddleUp(pos.x(), pos.y());
    } else if (button == Qt::RightButton) {
        LOG_TRACE("Send right button up to game.");
        result = core->mouseRightUp(pos.x(), pos.y());
    }
    if (actionButton(button) != 0 && actionLogsCollector != nullptr) {
        actionLogsCollector->collectMouseAction(kButtonUpAction, actionButton(button), result);
    }
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMouseWheel_slot(int delta) {
    LOG_TRACE("Mouse wheel: {}.", delta);
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    LOG_TRACE("Send mouse scroll to game.");
    core->mouseWheel(delta);
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerIMEInput_slot(QString text) {
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr || text.isEmpty()) {
        return;
    }
    // The length passed on counts UTF-8 bytes, not characters: a common Chinese character is one
    // QChar but three bytes.
    const QByteArray bytes = text.toUtf8();
    core->sendImeString(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

void GameWindowDataController::triggerIMEStatusChanged_slot(bool isActivate) {
    LOG_DEBUG("IME is activate: {}.", isActivate ? "true" : "false");
    emit triggerActivateIME(isActivate);
}

void GameWindowDataController::triggerAltQPress_slot() {
    LOG_DEBUG("Alt+Q try to open hover ball.");
    if (GameWindowOverlayController* o = overlay()) {
        o->requestGameWindowHoverBallOpen_slot();
    }
}

// openGameWindow connects this a single time and the connection outlasts the session, so the live
// session has to be checked here.
void GameWindowDataController::onLocalClipboardChanged() {
    LOG_DEBUG("Clipboard changed.");
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (core == nullptr || clipboard == nullptr) {
        return;
    }
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    // Content without text, such as an image, gives an empty string here and reaches the game as a
    // cleared clipboard.
    const QString text = data != nullptr && data->hasText() ? data->text() : QString();
    if (text.isEmpty()) {
        // The interface's empty clipboard: one zero byte, so that a cleared clipboard reaches the game.
        core->sendClipboardString("", 1);
        return;
    }
    LOG_DEBUG("Send clipboard text to game.");
    const QByteArray bytes = text.toUtf8();
    core->sendClipboardString(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

void GameWindowDataController::triggerClipboardDataChanged_slot(QString text) {
    if (!sessionLive) {
        return;
    }
    LOG_DEBUG("Set clipboard.");
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text, QClipboard::Clipboard);
    }
}

void GameWindowDataController::triggerGamepadDeviceChanged_slot(QVector<uint16_t>, QVector<uint16_t>,
                                                                uint32_t count) {
    // Goes by the number of pads left: with two connected and one removed, count is 1 and
    // gamepadConnected stays true.
    if (count > 0) {
        LOG_INFO("gamepad connected.");
        gamepadConnected = true;
    } else {
        LOG_INFO("gamepad disconnected.");
        gamepadConnected = false;
    }
}

void GameWindowDataController::triggerGamepadStateChanged_slot(uint16_t vendorId, uint16_t productId,
                                                               uint16_t buttons, uint8_t leftTrigger,
                                                               uint8_t rightTrigger, int16_t leftThumbX,
                                                               int16_t leftThumbY, int16_t rightThumbX,
                                                               int16_t rightThumbY) {
    LOG_DEBUG("GamepadState: vendorId:{} productId:{} buttons:{} leftTrigger:{} rightTrigger:{} leftThumbX:{} "
              "leftThumbY:{} rightThumbX:{} rightThumbY:{}.",
              vendorId, productId, buttons, leftTrigger, rightTrigger, leftThumbX, leftThumbY, rightThumbX,
              rightThumbY);
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        return;
    }
    const bool start = (buttons & kGamepadStart) != 0;
    const bool shoulder = (buttons & kGamepadLeftShoulder) != 0;
    if (start && shoulder) {
        o->toggleHoverBoard();
    } else if (!start && !shoulder && !gamepadStartHeld && !gamepadShoulderHeld && !o->isOverlayIdle()) {
        // Reached only when neither button is down now or was in the previous report, so that
        // letting go of the combination one button at a time does not bring up the toast.
        const qint64 now = TimerOperator::processMSecs();
        // A negative lastPauseToastMs means that none was shown yet. After a toast at 10000,
        // reports up to 11599 are passed over and one at 11600 shows it again.
        if (lastPauseToastMs < 0 || now - lastPauseToastMs >= kPauseToastSpacingMs) {
            o->showToast(uiText("mac_gamdpad_pause_toast"), true, 1500);
            lastPauseToastMs = now;
        }
    }
    // Stored after the tests above, which need the values of the previous report.
    gamepadStartHeld = start;
    gamepadShoulderHeld = shoulder;
    ConfigCenter* config = ConfigCenter::instance();
    if (gamepadConnected && config != nullptr && config->gamepadConnectedTipVisible()) {
        const QString pad = vendorId == kMicrosoftVendor ? QStringLiteral("LB") : QStringLiteral("L1");
        o->showMessageToast(QStringLiteral("使用手柄按下“%1+option”可打开/关闭悬浮球").arg(pad),
                            [] { reportGamepadTip(1); }, [] { reportGamepadTip(2); }, QStringLiteral("我知道了"), 7,
                            QString(), nullptr, QString(), QString());
        // Turned off as soon as the tip is shown, whatever the user then does with it, so that
        // later state reports do not repeat it.
        config->setGamepadConnectedTipVisible(false);
    }
    NimbraWindowManager* manager = windowManager();
    if (manager != nullptr && manager->isGameWindowActive()) {
        emit triggerGameKeepPlaying();
    }
}
