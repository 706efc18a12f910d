/*
 * Lets unique_ptr release what XCB hands out: replies are malloc memory and need free, while a
 * connection is closed with xcb_disconnect.
 */
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Owners of XCB handles.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <class Reply> using XcbReply = std::unique_ptr<Reply, FreeDeleter>;

struct XcbConnectionDeleter
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;
