#pragma once

#include <cstddef>
#include <functional>

// A row of tasks run a few at a time on this thread's event loop and handed on in the row's
// order, so that the row costs about the time of its slowest tasks and still gives the result
// of one task after another: the subscribers queries of a page of uploads.
namespace kavro::api {

class OrderedScheduler
{
public:
    // One row's tasks, by their index in the row.
    struct Work
    {
        // Starts a task; false when it has nothing to wait for and is complete at once. A started
        // task calls `finished` once, on this thread: from its event loop, or within `start`.
        std::function<bool(std::size_t index, std::function<void()> finished)> start;
        // Takes a finished task's outcome; what it throws is the task's failure.
        std::function<void(std::size_t index)> take;
        // Hands a complete task on, in the row's order.
        std::function<void(std::size_t index)> deliver;
        // Called with the task whose failure ends the run while that failure is being handled;
        // may be empty.
        std::function<void(std::size_t index)> failing;
    };

    enum class End {
        Delivered,  // every task of the row was handed on
        Cancelled,
    };

    // `concurrency`: tasks in flight at once (at least 1). `cancelled` is asked before every
    // start. `answered_elsewhere` tells that the service has answered a task of another row
    // already. Either may be empty.
    OrderedScheduler(int concurrency, std::function<bool()> cancelled = {},
                     std::function<bool()> answered_elsewhere = {});

    // Runs the tasks 0 to count - 1: started in order, at most `concurrency` in flight, and none
    // more than one and a half times `concurrency` places ahead of the earliest task not yet
    // handed on, so a slow task (one being retried) does not let the row run on far past a
    // failure. Each task is handed on as soon as it and every task before it are complete.
    //
    // After a failure, or once `cancelled` says so, nothing further starts; once the tasks in
    // flight have finished, the earliest task not handed on decides the end: its failure is
    // thrown, and a task never started ends the run as Cancelled. So the tasks handed on and
    // the error are those of one task after another.
    //
    // Until a task has succeeded, in this run or an earlier one of this scheduler (or
    // elsewhere, as `answered_elsewhere` says), a started task is the only one in flight: a
    // service that refuses every task costs one.
    End run(std::size_t count, const Work& work);

private:
    int m_concurrency;
    std::size_t m_lead;
    std::function<bool()> m_cancelled;
    std::function<bool()> m_answered_elsewhere;
    bool m_answered = false;
};

}  // namespace kavro::api
