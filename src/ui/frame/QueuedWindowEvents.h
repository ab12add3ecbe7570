#pragma once

namespace dravo
{
/** Hands on the window system's events that already wait in the client library's queue.

    The framework reads its X connection only when the connection turns readable. An Xlib call
    made outside that reading (a paint checking that its last image landed, a focus query, a
    round trip of ours) takes in whatever events had arrived meanwhile, and those then wait
    unseen until some later event arrives: a click on the window's close button could wait for
    the next mouse move. Called on the editor's timer, this dispatches them at once, through
    the framework's own handler for the connection.

    Message thread (the framework's, or a host's run loop that drives it); never waits. Does
    nothing where there is no X connection.
*/
class QueuedWindowEvents
{
public:
    static void deliver();

    QueuedWindowEvents() = delete;
};
} // namespace dravo
