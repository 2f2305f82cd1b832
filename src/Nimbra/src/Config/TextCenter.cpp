/*
 * Looks up UI texts in a LocalTextCenter and refreshes it from the network. A successful download
 * goes through RemoteFileRequest::finish(), which updates and reloads the table on a pool thread.
 */
#include "Config/TextCenter.h"

#include "NetworkManager/HttpRequestManager.h"
#include "NimbraApp.h"
#include "localtext/LocalTextCenter.h"
#include "network/BaseHttpApi.h"

// Outside any namespace: the macro declares the generated registration function where it stands.
static void registerBuiltInTexts() {
    Q_INIT_RESOURCE(nimbra_languages);
}

QString uiText(const QString& key) {
    NimbraApp* app = NimbraApp::instance();
    TextCenter* texts = app != nullptr ? app->textCenter() : nullptr;
    return texts != nullptr ? texts->text(key) : key;
}

TextCenter::TextCenter(QObject* parent) : QObject(parent), localText(new LocalText::LocalTextCenter()) {
    // The static makes the resource registration run once per process, however many centres are
    // created.
    static const bool registered = (registerBuiltInTexts(), true);
    Q_UNUSED(registered);
}

TextCenter::~TextCenter() = default;

bool TextCenter::load() {
    return localText->load();
}

void TextCenter::requestLanguageJson() {
    // The request object is made on the first call and reused. Connecting on each call would
    // deliver every reply several times.
    if (!request.api) {
        request.api = HttpRequestManager::instance()->requestLanguageJson();
        connect(request.api.data(), &BaseHttpApi::apiSucceed, this,
                &TextCenter::requestLanguageJson_apiSucceed_slot);
        connect(request.api.data(), &BaseHttpApi::apiFailed, this,
                &TextCenter::requestLanguageJson_apiFailed_slot);
    }
    request.send();
}

QString TextCenter::text(const QString& key) {
    return localText->text(key);
}

void TextCenter::requestLanguageJson_apiSucceed_slot(QByteArray data) {
    // The job gets its own reference to localText, so the table stays alive even if this centre is
    // destroyed first.
    request.finish(localText, data);
}

void TextCenter::requestLanguageJson_apiFailed_slot(int, int, QString) {
    // Clearing the flag lets the next call send again; the texts in use stay as they are.
    request.inFlight = false;
}
