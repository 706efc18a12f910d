/*
 * Keeps the one receiver that finished scheduled tasks are reported to; the pointer is not owned
 * and starts null.
 */
#include "recording/ScheduleTaskCompletionReceiver.h"

namespace {
ScheduleTaskCompletionReceiver *g_receiver = nullptr; // main thread only
}

void ScheduleTaskCompletionReceiver::setDefaultReceiver(ScheduleTaskCompletionReceiver *receiver)
{
    g_receiver = receiver;
}

ScheduleTaskCompletionReceiver *ScheduleTaskCompletionReceiver::defaultReceiver()
{
    return g_receiver;
}
