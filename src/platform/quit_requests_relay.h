#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace vexalo::platform {

// What both branches of QuitRequests share: the handler, and the requests
// heard before there was one.
class QuitRelay
{
public:
    // On the listening thread, for each request.
    void request()
    {
        std::lock_guard lock(m_mutex);
        if (m_handler)
            m_handler();
        else if (!m_handlerSet)
            ++m_waiting;
    }

    void setHandler(std::function<void()> handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
        m_handlerSet = true;
        for (; m_waiting > 0; --m_waiting) {
            if (m_handler)
                m_handler();
        }
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_handler;
    bool m_handlerSet = false;
    int m_waiting = 0;
};

} // namespace vexalo::platform
