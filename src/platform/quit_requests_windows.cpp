// The Windows branch: the console control handler. Windows calls it on a
// thread of its own; it only sets an event, which a thread of the object's
// own waits for. For a console's closing, a logout or a shutdown, the process
// ends as soon as the handler returns: it waits, a few seconds at most, for
// the program to have written what it holds.
#include "platform/quit_requests.h"
#include "platform/file_system_windows_internal.h"
#include "platform/quit_requests_relay.h"

#include <atomic>
#include <thread>

namespace vexalo::platform {

namespace {

// Windows ends a console's programs 5 s after its closing.
constexpr DWORD kEndingWaitMs = 4000;

HANDLE requested = nullptr; // auto-reset
HANDLE ended = nullptr;     // manual-reset: finished()
std::atomic<int> interrupts{0};

BOOL WINAPI onConsoleEvent(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The second is left to the default handler, which ends the process.
        if (interrupts.fetch_add(1) > 0)
            return FALSE;
        SetEvent(requested);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        SetEvent(requested);
        WaitForSingleObject(ended, kEndingWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

struct QuitRequests::State
{
    int error = 0;
    bool installed = false;
    windows::OwnedHandle stop;
    std::thread waiter;
    QuitRelay relay;
};

QuitRequests::QuitRequests() : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    // Made once for the process: a handler may still wait on them when an
    // object goes.
    if (!requested)
        requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!ended)
        ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(ended);
    state.stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!requested || !ended || !state.stop.valid()) {
        state.error = int(GetLastError());
        return;
    }
    interrupts = 0;
    state.waiter = std::thread([&state] {
        const HANDLE events[2] = {state.stop.handle, requested};
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            state.relay.request();
    });
    if (SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        state.installed = true;
    else
        state.error = int(GetLastError());
}

QuitRequests::~QuitRequests()
{
    State &state = *m_state;
    finished();
    if (state.installed)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (state.waiter.joinable()) {
        SetEvent(state.stop.handle);
        state.waiter.join();
    }
}

bool QuitRequests::listening() const
{
    return m_state->error == 0;
}

int QuitRequests::error() const
{
    return m_state->error;
}

void QuitRequests::setHandler(std::function<void()> handler)
{
    m_state->relay.setHandler(std::move(handler));
}

void QuitRequests::finished()
{
    if (ended)
        SetEvent(ended);
}

} // namespace vexalo::platform
