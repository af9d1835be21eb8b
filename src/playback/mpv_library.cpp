/*
 * Defines libmpv's C functions under their own names and passes each call through a table of
 * pointers looked up in the shared library at run time. One macro list produces both the table's
 * members and the lookups that fill them, so the two stay in step. The table is published through
 * an atomic pointer once every name has been found; until then the wrappers answer with a fallback
 * or do nothing. Among the wrappers only mpv_create() starts a load, so it or load() has to
 * succeed before the others have an effect. Loading is tried once per process, and a failure is as
 * final as a success.
 */
#include "playback/mpv_library.h"

#include <QLibrary>

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <mutex>

// The libmpv functions the program calls, each resolved from the library once
// it is loaded.
#define VEXALO_MPV_FUNCTIONS(X)                                                                                       \
    X(mpv_create)                                                                                                      \
    X(mpv_initialize)                                                                                                  \
    X(mpv_terminate_destroy)                                                                                           \
    X(mpv_error_string)                                                                                                \
    X(mpv_free)                                                                                                        \
    X(mpv_free_node_contents)                                                                                          \
    X(mpv_set_option_string)                                                                                           \
    X(mpv_set_property)                                                                                                \
    X(mpv_set_property_string)                                                                                         \
    X(mpv_set_property_async)                                                                                          \
    X(mpv_get_property)                                                                                                \
    X(mpv_get_property_string)                                                                                         \
    X(mpv_observe_property)                                                                                            \
    X(mpv_command)                                                                                                     \
    X(mpv_command_async)                                                                                               \
    X(mpv_hook_add)                                                                                                    \
    X(mpv_hook_continue)                                                                                               \
    X(mpv_wait_event)                                                                                                  \
    X(mpv_set_wakeup_callback)                                                                                         \
    X(mpv_render_context_create)                                                                                       \
    X(mpv_render_context_set_update_callback)                                                                          \
    X(mpv_render_context_update)                                                                                       \
    X(mpv_render_context_render)                                                                                       \
    X(mpv_render_context_free)

namespace vexalo::mpv_library {
namespace {

struct Functions
{
// The type comes from mpv's own declaration, so a wrapper that passes the wrong arguments fails to
// compile. The leading :: picks the global function rather than the member of the same name.
#define VEXALO_MPV_POINTER(name) decltype(&::name) name = nullptr;
    VEXALO_MPV_FUNCTIONS(VEXALO_MPV_POINTER)
#undef VEXALO_MPV_POINTER
};

// The process-wide loading state. The mutex covers everything but ready, which is read without it.
struct Library
{
    std::mutex mutex;
    // Set before the attempt, not after it, so a failed load is not repeated by later calls.
    bool tried = false;
    QString problem;
    // Never unloaded: engines may run until the process ends.
    QLibrary *file = nullptr;
    // Written once, before ready points to it, and not changed afterwards: that is why readers
    // need no lock.
    Functions functions;
    std::atomic<const Functions *> ready{nullptr};
};

Library &library()
{
    static Library loaded;
    return loaded;
}

// Only builds the object; nothing is loaded until load() is called on it. The caller keeps the
// pointer and does not delete it.
QLibrary *libraryFile()
{
#if defined(Q_OS_WIN)
    return new QLibrary(QStringLiteral("libmpv-2")); // the DLL's name carries the version
#else
    return new QLibrary(QStringLiteral("mpv"), 2); // libmpv.so.2
#endif
}

// The functions, or null when the library is not loaded. Loads it the first
// time when asked to.
const Functions *functions(bool loadIfNeeded)
{
    Library &lib = library();
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // filled table.
    if (const Functions *ready = lib.ready.load(std::memory_order_acquire))
        return ready;
    // Leaves before the lock, so an ordinary call gets its fallback at once instead of waiting
    // behind another thread's load.
    if (!loadIfNeeded)
        return nullptr;
    std::lock_guard lock(lib.mutex);
    // A thread that waited on the lock during the first attempt ends here with its outcome: the
    // table, or null if it failed.
    if (lib.tried)
        return lib.ready.load(std::memory_order_acquire);
    lib.tried = true;
    lib.file = libraryFile();
    QLibrary *file = lib.file;
    if (!file->load()) {
        lib.problem = file->errorString();
        return nullptr;
    }
    // Filled locally first, so that a partly resolved table is never visible to other threads.
    Functions resolved;
    QStringList missing;
// #name turns the listed name into the symbol to look up. A missing one does not stop the loop, so
// the message names them all: without mpv_free and mpv_hook_add it ends in "(mpv_free,
// mpv_hook_add)".
#define VEXALO_MPV_RESOLVE(name)                                                                                       \
    resolved.name = reinterpret_cast<decltype(resolved.name)>(file->resolve(#name));                                  \
    if (!resolved.name)                                                                                                \
        missing << QStringLiteral(#name);
    VEXALO_MPV_FUNCTIONS(VEXALO_MPV_RESOLVE)
#undef VEXALO_MPV_RESOLVE
    if (!missing.isEmpty()) {
        lib.problem = QStringLiteral("%1 : fonctions absentes (%2)").arg(file->fileName(), missing.join(u", "));
        // One absent function fails the whole load: ready stays null and no wrapper calls into the
        // library, even for the names that were found.
        return nullptr;
    }
    lib.functions = resolved;
    // Must come after the copy above: from this store on, other threads call through the table
    // without locking.
    lib.ready.store(&lib.functions, std::memory_order_release);
    return &lib.functions;
}

// Every function but mpv_create() takes a handle that mpv_create() made, so
// the library is loaded by then; without it they answer as libmpv does for a
// bad call (the fallback), or do nothing.
template <typename Function, typename Fallback, typename... Args>
auto forward(Function Functions::*function, Fallback fallback, Args... args)
{
    const Functions *table = functions(false);
    return table ? (table->*function)(args...) : fallback;
}

// Separate from forward() because a void call has no result to pair with a fallback.
template <typename Function, typename... Args>
void forwardIfLoaded(Function Functions::*function, Args... args)
{
    if (const Functions *table = functions(false))
        (table->*function)(args...);
}

} // namespace

bool load()
{
    // After a failed attempt this returns false straight away, without trying again.
    return functions(true) != nullptr;
}

bool loaded()
{
    // Takes no lock, so it answers false while another thread is still loading.
    return functions(false) != nullptr;
}

QString problem()
{
    Library &lib = library();
    // Waits for a load in progress to finish, since that load holds the mutex while it writes the
    // text.
    std::lock_guard lock(lib.mutex);
    return lib.problem;
}

} // namespace vexalo::mpv_library

using vexalo::mpv_library::Functions;
using vexalo::mpv_library::forward;
using vexalo::mpv_library::forwardIfLoaded;

namespace {
constexpr int kNotLoaded = MPV_ERROR_UNINITIALIZED;
// One object shared by all callers, to be read only. It lets mpv_wait_event() return a valid
// pointer, whose event_id callers read without a null check.
mpv_event s_noEvent{}; // MPV_EVENT_NONE
} // namespace

extern "C" {

mpv_handle *mpv_create(void)
{
    // Loading comes first because forward() never loads by itself. A failed load gives null, the
    // same answer as a failed creation.
    return vexalo::mpv_library::load() ? forward(&Functions::mpv_create, nullptr) : nullptr;
}

int mpv_initialize(mpv_handle *ctx)
{
    return forward(&Functions::mpv_initialize, kNotLoaded, ctx);
}

void mpv_terminate_destroy(mpv_handle *ctx)
{
    forwardIfLoaded(&Functions::mpv_terminate_destroy, ctx);
}

const char *mpv_error_string(int error)
{
    return forward(&Functions::mpv_error_string, "libmpv non chargée", error);
}

void mpv_free(void *data)
{
    forwardIfLoaded(&Functions::mpv_free, data);
}

void mpv_free_node_contents(mpv_node *node)
{
    forwardIfLoaded(&Functions::mpv_free_node_contents, node);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    return forward(&Functions::mpv_set_option_string, kNotLoaded, ctx, name, data);
}

int mpv_set_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    return forward(&Functions::mpv_set_property, kNotLoaded, ctx, name, format, data);
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data)
{
    return forward(&Functions::mpv_set_property_string, kNotLoaded, ctx, name, data);
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data)
{
    return forward(&Functions::mpv_set_property_async, kNotLoaded, ctx, reply_userdata, name, format, data);
}

int mpv_get_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    // The fallback is negative and data is left unwritten, so callers must check the status before
    // reading it, as readAudioTracks() does.
    return forward(&Functions::mpv_get_property, kNotLoaded, ctx, name, format, data);
}

char *mpv_get_property_string(mpv_handle *ctx, const char *name)
{
    return forward(&Functions::mpv_get_property_string, static_cast<char *>(nullptr), ctx, name);
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return forward(&Functions::mpv_observe_property, kNotLoaded, mpv, reply_userdata, name, format);
}

int mpv_command(mpv_handle *ctx, const char **args)
{
    return forward(&Functions::mpv_command, kNotLoaded, ctx, args);
}

int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args)
{
    return forward(&Functions::mpv_command_async, kNotLoaded, ctx, reply_userdata, args);
}

int mpv_hook_add(mpv_handle *ctx, uint64_t reply_userdata, const char *name, int priority)
{
    return forward(&Functions::mpv_hook_add, kNotLoaded, ctx, reply_userdata, name, priority);
}

int mpv_hook_continue(mpv_handle *ctx, uint64_t id)
{
    return forward(&Functions::mpv_hook_continue, kNotLoaded, ctx, id);
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    // Without the library the timeout is not waited for: the empty event comes back at once, which
    // ends a loop that drains events until MPV_EVENT_NONE.
    return forward(&Functions::mpv_wait_event, &s_noEvent, ctx, timeout);
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d)
{
    forwardIfLoaded(&Functions::mpv_set_wakeup_callback, ctx, cb, d);
}

int mpv_render_context_create(mpv_render_context **res, mpv_handle *mpv, mpv_render_param *params)
{
    // When the fallback is returned, *res is not set: only the status tells whether there is a
    // context.
    return forward(&Functions::mpv_render_context_create, kNotLoaded, res, mpv, params);
}

void mpv_render_context_set_update_callback(mpv_render_context *ctx, mpv_render_update_fn callback, void *callback_ctx)
{
    forwardIfLoaded(&Functions::mpv_render_context_set_update_callback, ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context *ctx)
{
    // Zero means no update flag is set, so the caller sees no new frame to draw.
    return forward(&Functions::mpv_render_context_update, uint64_t(0), ctx);
}

int mpv_render_context_render(mpv_render_context *ctx, mpv_render_param *params)
{
    return forward(&Functions::mpv_render_context_render, kNotLoaded, ctx, params);
}

void mpv_render_context_free(mpv_render_context *ctx)
{
    forwardIfLoaded(&Functions::mpv_render_context_free, ctx);
}

} // extern "C"
