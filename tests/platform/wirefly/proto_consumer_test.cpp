// Built as a program of its own with hidden visibility, as the core libraries are: it uses the
// streaming-protocol messages through libwirefly.so alone, with every accessor the core and the
// test peers rely on.

#include <dlfcn.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>

#include "wirefly/packet.h"

#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/dispatch.pb.h"
#include "wirefly/proto/game_hook.pb.h"
#include "wirefly/proto/packet.pb.h"
#include "wirefly/proto/ping.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/proto/report_body.pb.h"

namespace {

// Takes a message through the binary form and then through JSON, and compares the final bytes with
// the original's, so a field lost on either leg shows up. The JSON leg works through descriptors,
// which the binary leg alone would not exercise. Callers may ignore the result, as the checks are
// made in here; it is returned for looking at single fields.
template <class T>
T roundTrip(const T& message) {
    T binary;
    EXPECT_TRUE(binary.ParseFromString(message.SerializeAsString()));
    std::string json;
    EXPECT_TRUE(google::protobuf::util::MessageToJsonString(binary, &json).ok());
    T back;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &back).ok()) << json;
    EXPECT_EQ(back.SerializeAsString(), message.SerializeAsString());
    return back;
}

// dladdr names the loaded file that an address belongs to. An address in no loaded file gives an
// empty string, which then fails the caller's search for the library name.
std::string libraryOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fname : "";
}

TEST(ProtoConsumerTest, TheGeneratedClassesAndDescriptorsLiveInLibwireflyOnly) {
    // A message's vtable is emitted with its class's code; it must come from the library, not
    // from a copy compiled into this program.
    msg::RtcDataChannel message;
    common::GameSessionInfo session;
    for (const void* object : {static_cast<const void*>(&message), static_cast<const void*>(&session)}) {
        // In the C++ ABI used on Linux, an object with virtual functions starts with its vtable
        // pointer, so reading the first word gives an address inside the file that holds the
        // class's code.
        const void* vtable = *static_cast<const void* const*>(object);
        const std::string path = libraryOf(vtable);
        EXPECT_NE(path.find("libwirefly.so"), std::string::npos) << path;
    }
    // The pool is shared by the whole process and holds the descriptors of generated code linked
    // into it. Names are looked up with their package, and the list takes in messages of msg,
    // common and log_proto.
    const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const char* name :
         {"msg.RtcDataChannel", "msg.DispatchItemRsp", "common.GameSessionInfo", "common.WifiInfo",
          "log_proto.PlayerLogBodySdkStatsInfo", "msg.PacketHead", "msg.StartPingTestRsp"}) {
        EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
    }
    // The lookup is by the exact path the file was compiled under, so building the .proto from
    // another root directory would break it.
    EXPECT_NE(pool->FindFileByName("wirefly/proto/datachannel.proto"), nullptr);
    const auto* ssid = common::WifiInfo::descriptor()->FindFieldByName("ssid");
    ASSERT_NE(ssid, nullptr);
    // An SSID is raw bytes and need not be valid UTF-8, which a string field is meant to hold. The
    // Wi-Fi report test below sends such a value.
    EXPECT_EQ(ssid->type(), google::protobuf::FieldDescriptor::TYPE_BYTES);
}

TEST(ProtoConsumerTest, SessionDispatchAndPingServerMessages) {
    // The setter calls are themselves part of the check: an accessor that the library does not
    // export would keep this program from linking.
    msg::DispatchItemRsp item;
    common::GameSessionInfo* session = item.mutable_cur_session();
    session->set_game_svr_addr("127.0.0.1:7000");
    session->add_additional_game_svr_addrs("127.0.0.2:7001");
    session->set_rtc_udp_port(7002);
    session->set_game_token("token");
    session->set_sid("sid");
    session->set_user_id("user");
    session->set_account_uid("account");
    session->set_resolution("1280x720");
    session->set_target_fps(60);
    session->set_big_isp(1);
    session->set_device_type(1);
    session->set_dpi(96);
    session->set_screen_width(1920);
    session->set_screen_height(1080);
    // A negative value makes the byte comparison fail if the sign is lost on either leg.
    session->set_application_id(-5);
    session->set_platform(3);
    session->set_session_text("text");
    session->set_launch_arguments("--x");
    // 2 to the power 40 does not fit in 32 bits, so a narrowed field would show. In JSON, protobuf
    // writes 64-bit integers as quoted strings, which the way back has to accept.
    session->set_session_number(1ull << 40);
    const msg::DispatchItemRsp back = roundTrip(item);
    EXPECT_EQ(back.cur_session().additional_game_svr_addrs(0), "127.0.0.2:7001");
    EXPECT_EQ(back.cur_session().session_number(), 1ull << 40);

    msg::ListPingSvrRsp servers;
    // The returned pointer refers to an element owned by servers, so filling it in changes the
    // list directly and nothing has to be freed.
    common::PingSvrInfo* server = servers.add_ping_svrs();
    server->set_addr("127.0.0.1:7002");
    server->set_display_name("local");
    server->set_region_id("r1");
    server->set_node_id("local-1");
    server->set_ping_server_id(9);
    server->set_isp_type(2);
    server->set_province_id(-1);
    EXPECT_EQ(roundTrip(servers).ping_svrs(0).node_id(), "local-1");
}

TEST(ProtoConsumerTest, ControlMessages) {
    msg::RtcConnectReq connect;
    connect.mutable_game_session_info()->set_game_token("t");
    connect.set_version(1);
    connect.set_client_type(1);
    roundTrip(connect);
    msg::RtcConnectRsp accept;
    accept.set_retcode(1);
    // The first mutable_config() creates the sub-message and the second returns the same one, so
    // both flags end up in one config.
    accept.mutable_config()->set_xinput_gamepad_enabled(1);
    accept.mutable_config()->set_hid_gamepad_enabled(1);
    roundTrip(accept);
    msg::RtcStopReq stop;
    stop.set_token("t");
    roundTrip(stop);
    msg::RtcStopRsp stopped;
    // The event code is signed, and a negative one has to survive both legs.
    stopped.set_event(-1008);
    stopped.set_msg("text");
    roundTrip(stopped);
    msg::RtcPauseReq pause;
    pause.set_token("t");
    msg::RtcResumeReq resume;
    resume.set_token("t");
    msg::RtcKeepPlaying keep;
    keep.set_token("t");
    msg::RtcNotPlayingTips tips;
    tips.set_data("tip");
    msg::RtcGameStasReport stats;
    stats.set_bitrate(8000);
    stats.set_fps(60);
    stats.set_frame_count(600);
    msg::RtcSetBitrate bitrate;
    bitrate.set_min_bitrate(1 << 20);
    bitrate.set_max_bitrate(8 << 20);
    msg::RtcKeepaliveCfg keepalive;
    keepalive.set_param1(5);
    keepalive.set_param2(30);
    msg::RtcSetFps fps;
    fps.set_fps(30);
    msg::RtcSetQosPolicy qos;
    qos.set_policy(-1);
    // The messages above were only filled in; these calls do the checking, one message type at a
    // time.
    roundTrip(pause);
    roundTrip(resume);
    roundTrip(keep);
    roundTrip(tips);
    roundTrip(stats);
    roundTrip(bitrate);
    roundTrip(keepalive);
    roundTrip(fps);
    // The policy is also compared by value, so -1 must come back as -1 and not as a large unsigned
    // number.
    EXPECT_EQ(roundTrip(qos).policy(), -1);
}

TEST(ProtoConsumerTest, DeviceStatisticsAndWifiReports) {
    msg::SdkDeviceInfo device;
    device.set_token("t");
    device.set_sdk_version("3.6.0.6");
    device.set_device_id("id");
    device.set_device_vendor("vendor");
    device.set_device_name("name");
    device.set_device_cpu("cpu");
    device.set_device_gpu("gpu");
    device.set_device_system("linux");
    device.set_network_type("wifi");
    device.set_server_ip("127.0.0.1");
    device.set_device_presenter("no deivce");
    device.set_device_soundcard("card");
    device.set_device_type(1);
    device.set_screen_width(1920);
    device.set_screen_height(1080);
    device.set_device_dpi(96);
    device.set_device_ppi(110);
    device.set_is_fullscreen(1);
    roundTrip(device);

    log_proto::PlayerLogBodySdkStatsInfo body;
    body.set_sdk_version("3.6.0.6");
    body.set_codec("H265");
    // Four lists with one element each: an add_ call appends to the list, where a set_ call would
    // replace a single value.
    body.add_video_janks(40);
    body.add_audio_janks(20);
    body.add_rtc_janks(10);
    body.add_frame_gaps(17);
    body.set_trace_delay(-3);
    body.set_report_time(1700000000);
    msg::SdkStatsInfo report;
    report.set_token("t");
    // The statistics travel as already serialized bytes inside the report and not as a
    // sub-message. The outer message cannot interpret them, so they must come back byte for byte.
    report.set_body(body.SerializeAsString());
    EXPECT_EQ(roundTrip(report).body(), body.SerializeAsString());

    msg::SdkWifiInfo wifi;
    wifi.set_token("t");
    common::WifiInfo* info = wifi.mutable_wifi_info();
    // The length is given because the text holds a zero byte, at which a string built from the
    // bare literal would end. Without it only five of the seven bytes would be tested.
    const std::string ssid("caf\xc3\xa9\0\xff", 7);  // any 32 bytes, zero and invalid UTF-8 included
    info->set_ssid(ssid);
    info->set_bssid("aa:bb:cc:dd:ee:ff");
    info->set_rssi(-60);
    info->set_ap_phy_set(24);
    EXPECT_EQ(roundTrip(wifi).wifi_info().ssid(), ssid);
}

TEST(ProtoConsumerTest, DataChannelEnvelopeAndPayloads) {
    msg::RtcDataChannel message;
    message.set_type(1);
    message.mutable_keyboard()->set_key(65);
    message.mutable_keyboard()->set_trace_time(123);
    EXPECT_TRUE(message.has_keyboard());
    // Choosing the mouse payload clears the keyboard one, so code that fills an envelope must not
    // expect an earlier payload to stay.
    message.mutable_mouse()->set_dx(1.5);  // one payload at a time
    EXPECT_FALSE(message.has_keyboard());
    EXPECT_EQ(roundTrip(message).mouse().dx(), 1.5);

    // As one payload is held at a time, each new kind set here drops the one before, while
    // repeated calls for the same kind, as with gamepad_list, add to it. The calls show that the
    // accessors link and work; the round trip at the end carries imu_feedback, which is set last.
    msg::RtcDataChannel all;
    all.mutable_ime_input()->set_text("t");
    all.mutable_clipboard()->set_text("c");
    all.mutable_gamepad()->set_left_thumb_x(-32768);
    all.mutable_gamepad_list()->add_vendor_ids(0x054C);
    all.mutable_gamepad_list()->add_product_ids(0x0CE6);
    all.mutable_touch_list()->add_events()->set_float_value1(0.5f);
    for (int i = 0; i < 13; ++i) {
        all.mutable_imu_event()->add_values(float(i));
    }
    all.mutable_render_queue_event()->set_value3(1ll << 40);
    // The explicit length 5 keeps the trailing zero byte. The hex escape stops at P, which is no
    // hex digit, so the first byte is 0x89.
    all.mutable_mouse_feedback()->set_cursor_image(std::string("\x89PNG\0", 5));
    all.mutable_ime_feedback()->set_ime_string("ime");
    all.mutable_clipboard_feedback()->set_clipboard_string("clip");
    all.mutable_gamepad_feedback()->set_audio_driven_data(std::string("\x01\x00\x02", 3));
    all.mutable_imu_feedback()->set_enabled(true);
    EXPECT_TRUE(all.has_imu_feedback());
    roundTrip(all);

    common::SdkGameDataMessage game;
    game.set_name("role_id");
    // The data starts with a zero byte, so without the length the string would be empty.
    game.set_data(std::string("\0\1\2", 3));
    EXPECT_EQ(roundTrip(game).data(), std::string("\0\1\2", 3));
}

TEST(ProtoConsumerTest, PingMessages) {
    msg::StartPingTestReq request;
    // Points into request, so the fields set through it are part of the request, and it stays
    // valid only as long as request does. The response below copies the finished case from it.
    msg::PingCase* test = request.mutable_test_case();
    test->set_test_id("abcdefghijklmnop");
    test->set_case_param(1500);
    test->set_first_packet_id(10);
    test->set_packet_count(10);
    // The call alone marks the sub-message as present although no field in it is set, and that
    // presence must survive both legs.
    request.mutable_device_info();
    EXPECT_TRUE(roundTrip(request).has_device_info());
    msg::StartPingTestRsp response;
    *response.mutable_test_case() = *test;
    // The test case starts at packet 10 and counts 10 packets, so 19 is the last id: 10 + 10 - 1.
    response.set_packet_id(19);
    roundTrip(response);
    msg::PacketHead head;
    head.set_send_timestamp(1ull << 62);
    roundTrip(head);

    msg::RtcPingTestReq start;
    start.set_token("t");
    start.set_test_id(2);
    msg::RtcPingTestRsp started;
    started.set_test_id(2);
    started.set_status(1);
    msg::StopPingTestReq stop;
    stop.set_test_id(2);
    msg::StopPingTestRsp stopped;
    stopped.set_test_id(2);
    roundTrip(start);
    roundTrip(started);
    roundTrip(stop);
    roundTrip(stopped);
}

TEST(ProtoConsumerTest, GameHookMessagesKeepTheirCommandAndFieldsInAPacket) {
    msg::ControllerDeviceSync connect;
    connect.mutable_description()->set_type(10);
    connect.set_connect(true);
    msg::ControllerStateSync state;
    state.mutable_description()->set_type(10);
    state.mutable_video_state()->set_fps(60);
    msg::ControllerFeedbackSync frame;
    frame.mutable_description()->set_type(10);
    frame.set_frame_value1(7);
    frame.set_frame_value2(1ull << 40);
    frame.set_frame_value3(1007);
    frame.set_frame_value4(2007);
    msg::ControllerFeedbackSync audio;
    audio.mutable_description()->set_type(11);
    audio.set_pcm_data(std::string(3840, '\x01'));
    msg::InternalKeepAlive alive;
    alive.set_from("orvane::VideoHookProxy");
    alive.set_counter(2);

    // Sends a message the whole way a peer would see it: into a packet, to bytes and back into a
    // packet, and checks that the command is unchanged. It uses EXPECT because an ASSERT can only
    // stand in a function that returns nothing, and this one returns the parsed packet.
    auto through = [](uint16_t cmd, const google::protobuf::MessageLite& message) {
        const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
        EXPECT_NE(packet, nullptr);
        const std::string wire = packet ? packet->serialize() : std::string();
        const wirefly::PacketPtr back = wirefly::PacketUtils::createPacket(wire.data(), wire.size());
        EXPECT_NE(back, nullptr);
        EXPECT_EQ(back ? back->cmd() : 0, cmd);
        return back;
    };
    msg::ControllerDeviceSync connectBack;
    // The returned packet is a temporary that lives until the end of this statement, so the fields
    // are decoded into connectBack, which outlives it.
    ASSERT_TRUE(through(63201, connect)->getProto(connectBack));
    EXPECT_EQ(connectBack.description().type(), 10u);
    EXPECT_TRUE(connectBack.connect());
    msg::ControllerStateSync stateBack;
    ASSERT_TRUE(through(63202, state)->getProto(stateBack));
    EXPECT_EQ(stateBack.video_state().fps(), 60u);
    // This field was not set, so it must read as its default and not pick up a neighbour's value.
    EXPECT_EQ(stateBack.video_state().reserved(), 0u);
    msg::ControllerFeedbackSync frameBack;
    ASSERT_TRUE(through(63203, frame)->getProto(frameBack));
    EXPECT_FALSE(frameBack.jank());
    EXPECT_EQ(frameBack.frame_value2(), 1ull << 40);
    EXPECT_EQ(frameBack.frame_value4(), 2007u);
    // Command 63203 carries two kinds of content here: type 10 with frame values and type 11 with
    // PCM data. A reader therefore has to look at the description's type and cannot go by the
    // command alone.
    msg::ControllerFeedbackSync audioBack;
    ASSERT_TRUE(through(63203, audio)->getProto(audioBack));
    EXPECT_EQ(audioBack.description().type(), 11u);
    EXPECT_EQ(audioBack.pcm_data().size(), 3840u);
    msg::InternalKeepAlive aliveBack;
    ASSERT_TRUE(through(10010, alive)->getProto(aliveBack));
    EXPECT_EQ(aliveBack.from(), "orvane::VideoHookProxy");
    EXPECT_EQ(aliveBack.counter(), 2u);
    // The packet path above uses the binary form alone, so these two also go through JSON,
    // including the 3840 bytes of PCM data.
    roundTrip(frame);
    roundTrip(audio);
}

}  // namespace
