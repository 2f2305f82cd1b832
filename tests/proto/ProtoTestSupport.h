/*
 * Supplies the protocol tests with the descriptors of the client's files and with messages built
 * at run time from a type or its full name. makeMessage looks the name up among the linked-in
 * types, creates the message through newMessage and fills it from text. Problems are recorded as
 * test failures instead of being thrown.
 */
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/auth.pb.h"
#include "announcement/announcement.pb.h"
#include "cloud_item/item.pb.h"
#include "dispatcher/dispatcher.pb.h"
#include "gamer/gamer.pb.h"
#include "shopwindow/shopwindow.pb.h"
#include "wallet/wallet.pb.h"

namespace ProtoTest {

// The protocol files of the client. Taken through their generated code, which also links them in.
inline std::vector<const google::protobuf::FileDescriptor*> files() {
    return {
        dispatcher::Node::descriptor()->file(),
        gamer::LoginReply::descriptor()->file(),
        gamer::VersionList::descriptor()->file(),
        auth::GameTokenPair::descriptor()->file(),
        announcement::GetAlertAnnReq::descriptor()->file(),
        cloud_item::ItemBasic::descriptor()->file(),
        cloud_item::ItemType_descriptor()->file(),
        shopwindow::ListPriceTierReq::descriptor()->file(),
        shopwindow::PriceTier::descriptor()->file(),
        wallet::GetReq::descriptor()->file(),
        wallet::CostsFlowItem::descriptor()->file(),
    };
}

// The factory keeps the prototype; the object made by New() belongs to the caller, hence the
// unique_ptr.
inline std::unique_ptr<google::protobuf::Message> newMessage(const google::protobuf::Descriptor* type) {
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// A generated message of the named type, filled from protobuf text format.
inline std::unique_ptr<google::protobuf::Message> makeMessage(const std::string& type,
                                                              const std::string& text) {
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
    if (!descriptor) {
        // ADD_FAILURE does not leave the function, so the null return is what lets a caller stop.
        ADD_FAILURE() << "no message type " << type;
        return nullptr;
    }
    auto message = newMessage(descriptor);
    // Text that does not parse fails the test, yet the message is still returned, so a non-null
    // result does not show that the text was good.
    if (!google::protobuf::TextFormat::ParseFromString(text, message.get())) {
        ADD_FAILURE() << "bad text for " << type << ": " << text;
    }
    return message;
}

}  // namespace ProtoTest
