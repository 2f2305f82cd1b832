// The account SDK's web pages: documents, notice and captcha from files under web/, and the user centre,
// which shows the account id its request's cookies carry.
#include <QDir>
#include <QString>

#include <cctype>
#include <map>
#include <string>

#include "service_sim.h"

namespace ServiceSim {
namespace {

// Serves the pages in two ways: the listed ones come from files in a directory fixed at set-up,
// while the user centre is put together for each request. For that page `cookieValue` picks a
// cookie out of the header, `plain` strips it down, and the result goes into the HTML, so the
// order of these two calls matters. No state is kept between requests.
std::string cookieValue(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(start, end - start);
        // Browsers separate cookies with "; ", so all but the first begin with a space. For a
        // blank piece find_first_not_of gives npos, and erase then empties it.
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t equals = pair.find('=');
        // The whole name has to match, so "account_id" does not pick up "account_id_v2". Only the
        // first "=" splits the pair, which keeps any later ones in the value.
        if (equals != std::string::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
        start = end + 1;
    }
    return std::string();
}

// Only digits, letters, '-' and '_' reach the page: the cookie is outside input.
std::string plain(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The cast is needed because isalnum is undefined for negative values, which the bytes of
        // UTF-8 text have where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            out += c;
        }
    }
    return out;
}

void setUp(Registry& registry, const AreaContext& context) {
    // A `dir` in the settings wins even when it is empty; only its absence selects the directory
    // built into the program.
    const QString dir = context.settings.contains("dir") ? context.settings.value("dir").toString()
                                                         : QStringLiteral(SERVICE_SIM_WEB_DIR);
    for (const char* page : {"agreement", "privacy", "minors", "third_party", "notice", "captcha", "register",
                             "forget_password"}) {
        Endpoint file;
        file.method = "GET";
        file.path = std::string("sdk/web/") + page + ".html";
        file.respond = [local = QDir(dir).filePath(QString::fromLatin1(page) + ".html")](
                           const httplib::Request& request) {
            Reply reply = serveFile(local, request);
            // Set after serveFile, so it replaces whatever type that chose, also on a reply that
            // reports a failure.
            reply.contentType = "text/html; charset=utf-8";
            return reply;
        };
        registry.add(file);
    }

    Endpoint center;
    center.method = "GET";
    center.path = "sdk/web/user_center.html";
    center.respond = [](const httplib::Request& request) {
        const std::string account = plain(cookieValue(request, "account_id"));
        // Both cookies are needed. An account id without a `cookie_token`, or one with no
        // permitted character left, shows the page as signed out.
        const bool signedIn = !account.empty() && !cookieValue(request, "cookie_token").empty();
        const std::string shown = signedIn ? account : std::string("未登录");
        const std::string body =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>用户中心</title>"
            "<style>body{font-family:sans-serif;background:#fff;color:#222;margin:24px}</style></head><body>"
            "<h1>用户中心</h1><p>账号 ID：<span id=\"account\">" +
            shown +
            "</span></p><p><a id=\"close\" href=\"uniwebview://close\">关闭</a></p></body></html>";
        return Reply(200, body, "text/html; charset=utf-8");
    };
    registry.add(center);

    // The captcha page reports its start parameter here; the record shows it.
    Endpoint started;
    started.method = "GET";
    started.path = "sdk/web/captcha/started";
    // Status 204 means success without content, so the body stays empty.
    started.respond = [](const httplib::Request&) { return Reply(204, std::string(), "text/plain"); };
    registry.add(started);
}

const AreaRegistration registration("sdk_web", &setUp);

}  // namespace
}  // namespace ServiceSim
