/*
 * Releases libpulse handles and guards the loop's lock. The context and operation deleters take a
 * PaMainloopLock before touching their handle, so the loop they point to has to outlive both.
 */
#include "platform/PulseAudioHandles.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

void PaThreadedMainloopDeleter::operator()(pa_threaded_mainloop *mainloop) const
{
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

void PaContextDeleter::operator()(pa_context *context) const
{
    PaMainloopLock lock(mainloop);
    // A context that is going away reports nothing more to its owner.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PaOperationDeleter::operator()(pa_operation *operation) const
{
    PaMainloopLock lock(mainloop);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
}

PaMainloopLock::PaMainloopLock(pa_threaded_mainloop *mainloop)
    : m_mainloop(mainloop)
    , m_locked(mainloop && !pa_threaded_mainloop_in_thread(mainloop))
{
    // A null loop gives a guard that does nothing, so callers may build one even when no loop
    // exists. m_locked remembers the choice for the destructor.
    if (m_locked)
        pa_threaded_mainloop_lock(m_mainloop);
}

PaMainloopLock::~PaMainloopLock()
{
    if (m_locked)
        pa_threaded_mainloop_unlock(m_mainloop);
}
