// A service reply {retcode, message, data} read into the reply message of a request class: the
// envelope, then the JSON-to-message conversion. The input's first line names the reply type
// (dispatcher.PaaSDispatchResp); a name that is none picks one of the service areas' reply types
// by its hash. The rest is the reply body.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "client_files.h"

namespace {

namespace pb = google::protobuf;

bool isReply(const std::string& name) {
    for (const char* end : {"Resp", "Reply", "Rsp", "ReplyNew", "Pair"}) {
        const std::string e(end);
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            return true;
        }
    }
    return false;
}

// The reply types of the service areas, in a fixed order.
const std::vector<const pb::Descriptor*>& replyTypes() {
    static const std::vector<const pb::Descriptor*> types = [] {
        std::vector<const pb::Descriptor*> found;
        const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
        for (const char* file : {"dispatcher/dispatcher.proto", "gamer/gamer.proto", "wallet/wallet.proto",
                                 "shopwindow/shopwindow.proto", "account/auth.proto",
                                 "announcement/announcement.proto", "cloud_item/item.proto"}) {
            const pb::FileDescriptor* fd = pool->FindFileByName(file);
            for (int i = 0; fd && i < fd->message_type_count(); ++i) {
                if (isReply(fd->message_type(i)->name())) {
                    found.push_back(fd->message_type(i));
                }
            }
        }
        if (found.empty()) {
            abort();
        }
        return found;
    }();
    return types;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int line = input.indexOf('\n');
    const std::string name = input.left(line < 0 ? 0 : line).toStdString();
    const QByteArray body = line < 0 ? input : input.mid(line + 1);
    const pb::Descriptor* type = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    if (!type) {
        const auto& types = replyTypes();
        type = types[std::hash<std::string>()(name) % types.size()];
    }
    std::unique_ptr<pb::Message> reply(pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
    const Apis::BaseRequest::Detail::Envelope envelope = Apis::BaseRequest::Detail::parseEnvelope(body, reply.get());
    if (envelope.succeeded && envelope.retcode != 0) {
        abort();
    }
    return 0;
}
