#pragma once

// The core in a running play for the core's targets: the core with the scripted streaming engine
// (the lumora tests' fixture), a session started, the link up and accepted. The fixture is made
// again when a message ended the play, and every few hundred inputs so that what it records stays
// small.

#include <cstdint>

#include "lumora_test_support.h"

namespace fuzz {

class CorePlay : public lumora::test::CoreTest {
public:
    void TestBody() override {}

    // The current play's core and connection, made when needed.
    static CorePlay& get() {
        // Never destroyed at exit: the core logs while it ends, and the log's own statics may be
        // gone by then.
        static CorePlay* play = nullptr;
        static int uses = 0;
        if (play && (++uses > 300 || !play->core_->isConnected())) {
            play->TearDown();
            delete play;
            play = nullptr;
        }
        if (!play) {
            uses = 0;
            play = new CorePlay;
            play->SetUp();
            play->makeCore();
            play->connection_ = play->startAccepted();
            play->streamCreated(play->connection_->id());
        }
        play->log_->clear();
        return *play;
    }

    void controlBytes(const uint8_t* data, size_t size) {
        core_->onTcpData(connection_->id(), data, size);
        drain();
    }
    void dataBytes(const uint8_t* data, size_t size) {
        core_->onRtcData(connection_->id(), data, size);
        drain();
    }
    // Lets timers that the message armed run once.
    void tick() {
        clock_->advance(std::chrono::milliseconds(250));
        drain();
    }

private:
    lumora::test::ScriptedConnection* connection_ = nullptr;
};

}  // namespace fuzz
