#pragma once

#include <memory>

// Owners of libpulse handles. The types are only declared here, so that a header holding a handle
// does not bring libpulse to the code above platform/.
struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

// Stops the loop's thread, then frees the loop; must not be called from that thread.
struct PaThreadedMainloopDeleter
{
    void operator()(pa_threaded_mainloop *mainloop) const;
};
using PaThreadedMainloopPtr = std::unique_ptr<pa_threaded_mainloop, PaThreadedMainloopDeleter>;

// libpulse objects that belong to a threaded main loop are released under the loop's lock.
struct PaContextDeleter
{
    pa_threaded_mainloop *mainloop = nullptr;
    void operator()(pa_context *context) const; // drops the callbacks, disconnects, unrefs
};
using PaContextPtr = std::unique_ptr<pa_context, PaContextDeleter>;

struct PaOperationDeleter
{
    pa_threaded_mainloop *mainloop = nullptr;
    void operator()(pa_operation *operation) const;
};
using PaOperationPtr = std::unique_ptr<pa_operation, PaOperationDeleter>;

// Holds the threaded main loop's lock while it lives. Taken on the loop's own thread (inside a
// callback, where the lock is already held) it does nothing.
class PaMainloopLock
{
public:
    explicit PaMainloopLock(pa_threaded_mainloop *mainloop);
    ~PaMainloopLock();
    PaMainloopLock(const PaMainloopLock &) = delete;
    PaMainloopLock &operator=(const PaMainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_mainloop;
    bool m_locked;
};
