#pragma once

#include <functional>
#include <memory>

namespace vexalo::platform {

// The system asking the program to end, heard instead of obeyed at once, so
// that the program ends as when the user closes its window, writing what it
// still holds:
//  - POSIX: SIGTERM (a logout, a shutdown, `kill`), SIGINT (Ctrl+C in a
//    terminal) and SIGHUP (its terminal closed). The handler only writes a
//    byte into a pipe; a thread of this object's own reads it.
//  - Windows: a console's Ctrl+C and Ctrl+Break, its closing, and a logout or
//    shutdown as a console hears them (console control handler). The
//    windowed program hears a logout or a shutdown through its windows'
//    messages instead, which the toolkit handles.
// The same request a second time ends the process at once, as it would have
// without this: a program stuck on its way out can still be stopped.
//
// One per process: made before anything else of the program's, it lives to
// the very end, so that a request that comes while the program is already
// ending is only ignored.
class QuitRequests
{
public:
    QuitRequests();
    ~QuitRequests();
    QuitRequests(const QuitRequests &) = delete;
    QuitRequests &operator=(const QuitRequests &) = delete;

    // Whether requests are heard; when not, the system's code in error().
    bool listening() const;
    int error() const;

    // What a request does, called on this object's thread, once for each
    // request (a request heard before the first handler is set waits for
    // it). An empty handler ignores requests from then on; setting one waits
    // for a call under way to return.
    void setHandler(std::function<void()> handler);

    // What the program had to write is written: a console being closed,
    // which waits for this (a few seconds at most), may end the process.
    // The destructor says it too.
    void finished();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vexalo::platform
