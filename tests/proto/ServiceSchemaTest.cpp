/*
 * Guards the shape of the protocol messages through descriptors and reflection, so new fields are
 * covered without naming them here. One test compares the compiled files with a table of counts,
 * imports and services, and another checks the fields that request signing depends on. The
 * round-trip test gathers the message types with collect, fills an instance of each through fill
 * and setValue, which call each other for sub-messages, and sends it through binary and JSON. The
 * last test fixes exact wire bytes for chosen cases.
 */
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <vector>

#include "ProtoTestSupport.h"
#include "support/ProtoJson.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

// What one proto file must contain. Rows are matched to files by name, so their order is free, but
// the order of the imports is compared.
struct FileLayout {
    const char* name;
    const char* package;
    std::vector<std::string> imports;
    int messages;        // top level
    // The compiler makes a hidden nested type for each map field. Those are left out here and show
    // up in mapFields, so gamer/gamer.proto, with 1 nested message and 2 maps, has 3 nested types
    // in its descriptors.
    int nestedMessages;  // besides map entries
    int mapFields;
    int enums;  // top level
    int nestedEnums;
    std::map<std::string, int> services;  // rpcs per service
    bool rpcOptions;                      // every rpc carries an (empty) options record
};

// Adding a message to a proto file means changing its row here and also the total in the
// round-trip test below.
const FileLayout kLayouts[] = {
    {"dispatcher/dispatcher.proto", "dispatcher", {}, 27, 0, 0, 7, 0, {{"Api", 8}}, false},
    {"gamer/gamer.proto", "gamer", {"gamer/gamer_common.proto"}, 49, 1, 2, 4, 0, {{"Api", 22}}, true},
    {"gamer/gamer_common.proto", "gamer", {}, 28, 1, 4, 2, 2, {}, false},
    {"account/auth.proto", "auth", {}, 11, 0, 0, 0, 0, {}, false},
    {"announcement/announcement.proto", "announcement", {}, 2, 0, 0, 0, 0, {{"Api", 1}}, false},
    {"cloud_item/item.proto",
     "cloud_item",
     {"cloud_item/item_common.proto"},
     6,
     0,
     0,
     0,
     0,
     {{"Item", 2}, {"ItemInner", 1}},
     true},
    {"cloud_item/item_common.proto", "cloud_item", {}, 0, 0, 0, 3, 0, {}, false},
    {"shopwindow/shopwindow.proto",
     "shopwindow",
     {"shopwindow/admin.proto"},
     16,
     0,
     0,
     0,
     0,
     {{"shopwindow", 15}},
     false},
    {"shopwindow/admin.proto", "shopwindow", {}, 31, 0, 2, 1, 0, {{"admin", 10}}, false},
    {"wallet/wallet.proto", "wallet", {"wallet/common.proto"}, 16, 0, 0, 2, 0, {{"Wallet", 5}}, false},
    {"wallet/common.proto", "wallet", {}, 1, 0, 0, 4, 0, {}, false},
};

// Adds to the counters without resetting them, so one set can gather a whole file; the caller
// starts them at zero. The type passed in is not counted itself, only what is declared inside it,
// at any depth.
void countNested(const Descriptor* type, int* nested, int* maps, int* enums) {
    for (int i = 0; i < type->field_count(); ++i) {
        *maps += type->field(i)->is_map() ? 1 : 0;
    }
    *enums += type->enum_type_count();
    for (int i = 0; i < type->nested_type_count(); ++i) {
        const Descriptor* inner = type->nested_type(i);
        // Without this check the entry type of a map would be counted as a nested message as well
        // as a map field.
        if (!inner->options().map_entry()) {
            ++*nested;
            countNested(inner, nested, maps, enums);
        }
    }
}

TEST(ServiceFiles, HaveTheAgreedLayout) {
    std::map<std::string, const FileDescriptor*> byName;
    for (const FileDescriptor* file : ProtoTest::files()) {
        byName[file->name()] = file;
    }
    // Equal sizes, together with the lookup of each row below, mean that the two sets of files
    // match. Two entries of files() that came from the same proto file would collapse into one
    // here and make the size fall short.
    ASSERT_EQ(byName.size(), std::size(kLayouts));

    for (const FileLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // Has to come before the [] below, which would insert a null descriptor for a missing
        // name.
        ASSERT_TRUE(byName.count(layout.name));
        const FileDescriptor* file = byName[layout.name];
        EXPECT_EQ(file->package(), layout.package);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) {
            imports.push_back(file->dependency(i)->name());
        }
        EXPECT_EQ(imports, layout.imports);
        EXPECT_EQ(file->message_type_count(), layout.messages);
        EXPECT_EQ(file->enum_type_count(), layout.enums);
        // Declared outside the loop so that they sum over all top-level messages of the file.
        int nested = 0, maps = 0, enums = 0;
        for (int i = 0; i < file->message_type_count(); ++i) {
            countNested(file->message_type(i), &nested, &maps, &enums);
        }
        EXPECT_EQ(nested, layout.nestedMessages);
        EXPECT_EQ(maps, layout.mapFields);
        EXPECT_EQ(enums, layout.nestedEnums);

        std::map<std::string, int> services;
        for (int i = 0; i < file->service_count(); ++i) {
            const auto* service = file->service(i);
            services[service->name()] = service->method_count();
            for (int m = 0; m < service->method_count(); ++m) {
                // A descriptor without options hands out a default record, which looks the same as
                // an empty one. Copying it into its proto form keeps the difference, which
                // has_options() then shows.
                google::protobuf::MethodDescriptorProto method;
                service->method(m)->CopyTo(&method);
                EXPECT_EQ(method.has_options(), layout.rpcOptions) << service->method(m)->full_name();
                EXPECT_FALSE(service->method(m)->client_streaming() ||
                             service->method(m)->server_streaming());
            }
        }
        EXPECT_EQ(services, layout.services);
        google::protobuf::FileDescriptorProto proto;
        file->CopyTo(&proto);
        // Tested through the copied form for the same reason as the rpc options: even an empty
        // options record would count.
        EXPECT_FALSE(proto.has_options());
    }
}

// The signer reads these members from the printed request and writes `sign` through reflection.
struct SignedRequest {
    const Descriptor* type;
    std::vector<std::string> covered;
};

// Guards the assumptions of signing, so that a renamed or retyped field fails here. Each request
// needs a single string field called sign, and each covered name must be a plain top-level value.
TEST(SignedRequests, CoverTopLevelStringsOrIntegersAndHaveASignField) {
    const SignedRequest requests[] = {
        {dispatcher::PreDispatchCheckReq::descriptor(), {"biz_key", "node_id"}},
        {dispatcher::PaaSDispatchReq::descriptor(),
         {"bit_rate", "biz_key", "cmd_line", "codec_type", "env", "ext_data", "fps", "node_id",
          "resolution"}},
        {dispatcher::GetDispatchTicketInfoReq::descriptor(), {"biz_key", "ticket"}},
        {dispatcher::AckDispatchTicketReq::descriptor(), {"biz_key", "ticket"}},
        {dispatcher::LeaveDispatchQueueReq::descriptor(), {"biz_key", "ticket"}},
    };
    for (const SignedRequest& request : requests) {
        SCOPED_TRACE(request.type->full_name());
        const FieldDescriptor* sign = request.type->FindFieldByName("sign");
        ASSERT_TRUE(sign);
        EXPECT_EQ(sign->type(), FieldDescriptor::TYPE_STRING);
        // Setting a single string through reflection is a fatal usage error on a repeated field.
        EXPECT_FALSE(sign->is_repeated());
        for (const std::string& name : request.covered) {
            const FieldDescriptor* field = request.type->FindFieldByName(name);
            ASSERT_TRUE(field) << name;
            EXPECT_FALSE(field->is_repeated()) << name;
            // Only int32 is accepted among the integers: JSON prints it as a bare number, whereas
            // a 64-bit field would come out as a quoted string.
            EXPECT_TRUE(field->type() == FieldDescriptor::TYPE_STRING ||
                        field->type() == FieldDescriptor::TYPE_INT32)
                << name;
        }
    }
}

// Fills every field with a value far from its default; element `index` of a repeated field differs.
void fill(Message* message, int depth);

// Sets a single field or appends one element to a repeated one; reflection has separate calls for
// the two, and using the wrong one aborts. The value field of a map entry is a single field, so it
// takes the Set branch even though the map itself is repeated.
void setValue(Message* message, const FieldDescriptor* field, int index, int depth) {
    const Reflection* r = message->GetReflection();
    const bool rep = field->is_repeated();
    // Holds characters outside ASCII to exercise the encoding, and the field name so that swapped
    // fields are noticed: field biz_key at index 0 gets "名字✓ biz_key 0".
    const std::string text = "名字✓ " + field->name() + " " + std::to_string(index);
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            rep ? r->AddInt32(message, field, -2000000000 + index) : r->SetInt32(message, field, -2000000000);
            break;
        case FieldDescriptor::CPPTYPE_INT64:  // beyond what a double holds exactly
            rep ? r->AddInt64(message, field, -9007199254740993LL - index)
                : r->SetInt64(message, field, -9007199254740993LL);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            // Counts down from the largest value; counting up would wrap to 0, the default.
            rep ? r->AddUInt32(message, field, 4294967295u - index)
                : r->SetUInt32(message, field, 4294967295u);
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            rep ? r->AddUInt64(message, field, 18446744073709551615ull - index)
                : r->SetUInt64(message, field, 18446744073709551615ull);
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            // -1.1 has no exact binary form, so the JSON text needs enough digits to lead back to
            // the same float.
            rep ? r->AddFloat(message, field, -1.1f - index) : r->SetFloat(message, field, -1.1f);
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            rep ? r->AddDouble(message, field, -2.5e300 + index) : r->SetDouble(message, field, -2.5e300);
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            rep ? r->AddBool(message, field, index == 0) : r->SetBool(message, field, true);
            break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const auto* values = field->enum_type();
            // Counts back from the last declared value, since the first one in proto3 is zero and
            // would look unset. With 4 values, index 0 takes position 3 and index 1 position 2;
            // the remainder keeps the position in range for an enum with a single value.
            const int value =
                values->value(values->value_count() - 1 - index % values->value_count())->number();
            rep ? r->AddEnumValue(message, field, value) : r->SetEnumValue(message, field, value);
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING:
            rep ? r->AddString(message, field, text) : r->SetString(message, field, text);
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // MutableMessage marks the sub-message as present even if its type has no fields, so
            // it still counts as set.
            fill(rep ? r->AddMessage(message, field) : r->MutableMessage(message, field), depth + 1);
            break;
    }
}

// Sets each field of the message, giving repeated fields and maps two elements. Sub-messages come
// back here through setValue one level deeper.
void fill(Message* message, int depth) {
    // A type that contains itself would otherwise recurse without end. The assertion returns from
    // this call only, but it still marks the test as failed.
    ASSERT_LT(depth, 8) << "unexpected recursion in " << message->GetTypeName();
    const Descriptor* type = message->GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        // Must be asked first, because a map field also counts as repeated. On the general path
        // both entries would get the same key, and one would be lost on the way through binary or
        // JSON.
        if (field->is_map()) {
            for (int index = 0; index < 2; ++index) {
                Message* entry = message->GetReflection()->AddMessage(message, field);
                const Descriptor* entryType = entry->GetDescriptor();
                const FieldDescriptor* key = entryType->map_key();
                if (key->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
                    entry->GetReflection()->SetString(entry, key, "键 " + std::to_string(index));
                } else {
                    // Keys other than strings are taken to be int32; SetInt32 aborts on another
                    // type, so a map with a new key type needs a branch here. The two keys cover a
                    // negative number and the largest int32.
                    entry->GetReflection()->SetInt32(entry, key, index == 0 ? -7 : 2147483647);
                }
                setValue(entry, entryType->map_value(), index, depth);
            }
        } else {
            for (int index = 0; index < (field->is_repeated() ? 2 : 1); ++index) {
                setValue(message, field, index, depth);
            }
        }
    }
}

// Lists a type before the types nested in it. Map entries are skipped because they are filled and
// compared as part of the message that holds the map.
void collect(const Descriptor* type, std::vector<const Descriptor*>* out) {
    if (type->options().map_entry()) {
        return;
    }
    out->push_back(type);
    for (int i = 0; i < type->nested_type_count(); ++i) {
        collect(type->nested_type(i), out);
    }
}

TEST(ServiceMessages, EveryFilledMessageRoundTripsThroughBinaryAndJson) {
    std::vector<const Descriptor*> types;
    for (const FileDescriptor* file : ProtoTest::files()) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            collect(file->message_type(i), &types);
        }
    }
    // The terms follow the rows of kLayouts, with nested messages added to the top-level ones:
    // gamer gives 49 + 1 and gamer_common 28 + 1. The file cloud_item/item_common.proto has no
    // messages and so no term; the sum is 189.
    ASSERT_EQ(types.size(), 27u + 50 + 29 + 11 + 2 + 6 + 16 + 31 + 16 + 1);

    for (const Descriptor* type : types) {
        SCOPED_TRACE(type->full_name());
        auto filled = ProtoTest::newMessage(type);
        fill(filled.get(), 0);
        std::vector<const FieldDescriptor*> set;
        filled->GetReflection()->ListFields(*filled, &set);
        // ListFields leaves out single scalars at their default and empty lists, so equal counts
        // prove that no field was missed. Members of a oneof would fail here, as setting one
        // clears the others.
        EXPECT_EQ(static_cast<int>(set.size()), type->field_count());

        std::string binary;
        ASSERT_TRUE(filled->SerializeToString(&binary));
        auto fromBinary = ProtoTest::newMessage(type);
        ASSERT_TRUE(fromBinary->ParseFromString(binary));
        EXPECT_TRUE(MessageDifferencer::Equals(*fromBinary, *filled));

        QByteArray json;
        QString error;
        ASSERT_TRUE(ProtoJson::toJson(*filled, &json, &error)) << error.toStdString();
        auto fromJson = ProtoTest::newMessage(type);
        ASSERT_TRUE(ProtoJson::fromJson(json, fromJson.get(), &error)) << error.toStdString();
        // Compared with the filled message and not with the JSON text, so a value that loses
        // precision in printing or reading is caught.
        EXPECT_TRUE(MessageDifferencer::Equals(*fromJson, *filled)) << json.toStdString();
    }
}

// Bytes to parse and the bytes that must come back. They differ in two rows: unpacked enums are
// written packed, and a repeated map key is written once.
struct BinaryCase {
    const char* name;
    const char* type;
    std::string wire;
    std::string written;  // what serializing the parsed message gives back
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

// A tag is the field number times 8 plus the wire type. So 08 is field 1 as a varint, 18 is field
// 3, and 88 01 is 136, or field 17. In the enum row, 08 02 08 04 holds two separate elements, and
// 0a 02 02 04 is field 1 with a length of 2 and both values. In the map row, the first 5 bytes are
// key "k" without a value and the next 10 are "k" again with one, which wins.
const BinaryCase kBinaryCases[] = {
    // Number 3 is unused in this reply: kept as an unknown field and written back.
    {"UnknownFieldKept", "gamer.GetSignActiveInfoResp", std::string("\x08\x01\x18\x05", 4),
     std::string("\x08\x01\x18\x05", 4)},
    {"UndeclaredEnumNumberKept", "gamer.OnlineStatInfo", std::string("\x08\x09\x28\x07", 4),
     std::string("\x08\x09\x28\x07", 4)},
    {"TwoByteTagOfField17", "shopwindow.GoodsDesc", std::string("\x88\x01\x01", 3),
     std::string("\x88\x01\x01", 3)},
    {"UnpackedEnumsReadAndWrittenPacked", "shopwindow.GoodsTypeListReply", std::string("\x08\x02\x08\x04", 4),
     std::string("\x0a\x02\x02\x04", 4)},
    {"PackedInt32sKeptPacked", "gamer.GameMaintenanceInfo", std::string("\x1a\x02\x01\x7f", 4),
     std::string("\x1a\x02\x01\x7f", 4)},
    {"LastMapEntryWins", "gamer.GetFunctionShieldReplyNew",
     std::string("\x0a\x03\x0a\x01k\x0a\x08\x0a\x01k\x12\x03\x0a\x01v", 15),
     std::string("\x0a\x08\x0a\x01k\x12\x03\x0a\x01v", 10)},
    {"FieldlessWrapperIsEmpty", "gamer.Volume", "", ""},
};

class ServiceBinary : public testing::TestWithParam<BinaryCase> {};

TEST_P(ServiceBinary, KeepsTheWireForm) {
    const BinaryCase& c = GetParam();
    auto message = ProtoTest::makeMessage(c.type, "");
    ASSERT_TRUE(message);
    ASSERT_TRUE(message->ParseFromString(c.wire));
    EXPECT_EQ(message->SerializeAsString(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Wire, ServiceBinary, testing::ValuesIn(kBinaryCases),
                         [](const testing::TestParamInfo<BinaryCase>& info) { return info.param.name; });

}  // namespace
