// A window that records the messages the session posts to it, from any
// thread.
#pragma once

#include "gui/shell/core/posted.h"

#include <mutex>
#include <vector>

class RecordingWindow : public IPostTarget {
public:
    void Post(CPostedMessage message) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        messages_.push_back(std::move(message));
    }
    std::vector<CPostedMessage> Take()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<CPostedMessage> out;
        out.swap(messages_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<CPostedMessage> messages_;
};
