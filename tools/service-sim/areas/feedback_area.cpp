// The feedback page the launcher and the in-game overlay open when the box names none: the client's
// default feedback address below FEEDBACK_PAGE_URL, served as a small page of its own.
#include "service_sim.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext&) {
    Endpoint feedback;
    feedback.method = "GET";
    feedback.path = "nmbr/event/im-service/index.html";
    feedback.respond = [](const httplib::Request&) {
        const std::string body =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>客服与反馈</title>"
            "<style>body{font-family:sans-serif;background:#fff;color:#222;margin:24px}h1{font-size:20px}</"
            "style>"
            "</head><body><h1 id=\"title\">客服与反馈</h1>"
            "<p>遇到问题或有任何建议，请在这里告诉我们，我们会尽快回复。</p></body></html>";
        return Reply(200, body, "text/html; charset=utf-8");
    };
    registry.add(feedback);
}

const AreaRegistration registration("feedback", &setUp);

}  // namespace
}  // namespace ServiceSim
