// The POSIX branch: the signals a logout, `kill`, Ctrl+C and a closed
// terminal send, each turned into a byte on a pipe (the self-pipe), read by a
// thread of the object's own.
#include "platform/quit_requests.h"
#include "platform/quit_requests_relay.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vexalo::platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStop = 0;

// The pipe's end the handler writes to; set before any handler is installed.
int signalPipe = -1;

extern "C" void onQuitSignal(int number)
{
    // The byte and nothing else: anything more could meet the code the
    // signal interrupted halfway through. errno is left as that code had it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
    errno = saved;
}

} // namespace

struct QuitRequests::State
{
    int readEnd = -1;
    int writeEnd = -1;
    int error = 0;
    std::array<struct sigaction, kSignals.size()> previous{};
    std::array<bool, kSignals.size()> installed{};
    std::thread reader;
    QuitRelay relay;
};

QuitRequests::QuitRequests() : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        state.error = errno;
        return;
    }
    state.readEnd = ends[0];
    state.writeEnd = ends[1];
    // A full pipe drops the byte rather than hold the handler: the bytes
    // already waiting say as much.
    ::fcntl(state.writeEnd, F_SETFL, ::fcntl(state.writeEnd, F_GETFL) | O_NONBLOCK);
    signalPipe = state.writeEnd;
    state.reader = std::thread([&state] {
        for (;;) {
            unsigned char byte = kStop;
            const ssize_t got = ::read(state.readEnd, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || byte == kStop)
                return;
            state.relay.request();
        }
    });

    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: once heard, the same signal has its default action
    // again, and a second one ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current{};
        ::sigaction(kSignals[i], nullptr, &current);
        // Started to ignore it (nohup, a background job): it stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(kSignals[i], &action, &state.previous[i]) == 0)
            state.installed[i] = true;
        else
            state.error = errno;
    }
}

QuitRequests::~QuitRequests()
{
    State &state = *m_state;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (state.installed[i])
            ::sigaction(kSignals[i], &state.previous[i], nullptr);
    }
    if (state.reader.joinable()) {
        const unsigned char stop = kStop;
        // The pipe may be full of requests: its end closed stops the reader as well.
        signalPipe = -1;
        if (::write(state.writeEnd, &stop, 1) != 1)
            ::close(std::exchange(state.writeEnd, -1));
        state.reader.join();
    }
    if (state.writeEnd >= 0)
        ::close(state.writeEnd);
    if (state.readEnd >= 0)
        ::close(state.readEnd);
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
    // Nothing here waits for the program.
}

} // namespace vexalo::platform
