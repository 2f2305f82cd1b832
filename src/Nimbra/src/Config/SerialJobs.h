#pragma once

#include <functional>
#include <memory>

// Jobs on the global thread pool that run one at a time, in the order they were started. A job
// still queued or running outlives the object that started it.
class SerialJobs {
public:
    SerialJobs();
    void start(std::function<void()> job);

private:
    struct Queue;
    std::shared_ptr<Queue> queue;
};
