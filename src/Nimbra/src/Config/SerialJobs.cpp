/*
 * Runs queued jobs in order by letting one pool task at a time drain a shared, mutex-guarded
 * queue.
 */
#include "Config/SerialJobs.h"

#include <QThreadPool>

#include <deque>
#include <mutex>

struct SerialJobs::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    bool draining = false;
};

SerialJobs::SerialJobs() : queue(std::make_shared<Queue>()) {}

void SerialJobs::start(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->pending.push_back(std::move(job));
        // The running drain task will reach this job too; a second task would break the order.
        if (queue->draining) {
            return;
        }
        queue->draining = true;
    }
    // The task shares ownership of the queue, so it may outlive this object.
    std::shared_ptr<Queue> q = queue;
    QThreadPool::globalInstance()->start([q] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(q->mutex);
                // Checked and cleared under one lock, so a job added now either is seen here or
                // starts a new task.
                if (q->pending.empty()) {
                    q->draining = false;
                    return;
                }
                next = std::move(q->pending.front());
                q->pending.pop_front();
            }
            // Run without the lock, so a job may itself call start().
            next();
        }
    });
}
