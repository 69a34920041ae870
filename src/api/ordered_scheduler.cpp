/*
 * Runs indexed tasks concurrently while handing them on strictly in index order. The run loop
 * alternates between handing on completed tasks, starting more while the limits allow, and waiting
 * in a local event loop for a completion callback. Callbacks only mark a task and wake the loop;
 * outcomes are taken afterwards in the loop body. Whether the service has ever answered is kept in
 * the object, so later runs skip the one-at-a-time start.
 */
#include "api/ordered_scheduler.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QEventLoop>

namespace kavro::api {

OrderedScheduler::OrderedScheduler(int concurrency, std::function<bool()> cancelled,
                                   std::function<bool()> answered_elsewhere)
    : m_concurrency(std::max(concurrency, 1))
    , m_lead(static_cast<std::size_t>(m_concurrency) + static_cast<std::size_t>(m_concurrency / 2))
    , m_cancelled(std::move(cancelled))
    , m_answered_elsewhere(std::move(answered_elsewhere))
{
}

OrderedScheduler::End OrderedScheduler::run(std::size_t count, const Work& work)
{
    enum class State { Waiting, InFlight, Done, Failed };
    QEventLoop loop;
    // Finished tasks not yet taken: a task may finish before the loop runs, when its quit()
    // would be lost.
    int unprocessed = 0;
    std::vector<State> states(count, State::Waiting);
    std::vector<bool> finished(count, false);
    std::vector<std::exception_ptr> errors(count);
    std::size_t next_start = 0;
    std::size_t next_delivery = 0;
    int in_flight = 0;
    bool failed = false;
    bool cancelled = false;
    bool probing = false;

    // Stops at the first task that is not Done, so a failed task holds back every later one, even
    // those that succeeded.
    const auto deliver_complete = [&] {
        while (next_delivery < next_start && states[next_delivery] == State::Done) {
            work.deliver(next_delivery++);
        }
    };
    for (;;) {
        deliver_complete();
        // The lead counts from the next task to hand on: with a concurrency of 4 it is 6, so while
        // task 0 is pending, tasks 1 to 5 may start but task 6 waits.
        while (!failed && !cancelled && !probing && next_start < count && in_flight < m_concurrency &&
               next_start < next_delivery + m_lead) {
            if (m_cancelled && m_cancelled()) {
                cancelled = true;
                break;
            }
            const std::size_t i = next_start++;
            const bool started = work.start(i, [&loop, &unprocessed, &finished, i] {
                finished[i] = true;
                ++unprocessed;
                loop.quit();
            });
            if (!started) {
                states[i] = State::Done;
                continue;
            }
            if (!m_answered && m_answered_elsewhere && m_answered_elsewhere()) {
                m_answered = true;
            }
            // Holds back further starts until this task's outcome is taken; success or failure
            // both lift it, but a failure also sets `failed`.
            probing = !m_answered;
            states[i] = State::InFlight;
            ++in_flight;
        }
        deliver_complete();
        if (in_flight == 0) {
            if (next_delivery == count) {
                return End::Delivered;
            }
            // If tasks 1 and 2 both failed, task 1's error is thrown, whichever finished first.
            if (states[next_delivery] == State::Failed) {
                try {
                    std::rethrow_exception(errors[next_delivery]);
                } catch (...) {
                    if (work.failing) {
                        work.failing(next_delivery);
                    }
                    throw;
                }
            }
            if (cancelled) {
                return End::Cancelled;
            }
            // Reached when tasks complete at once used up the lead; handing them on has made room
            // for more starts.
            continue;
        }
        if (unprocessed == 0) {
            loop.exec();
        }
        unprocessed = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (states[i] != State::InFlight || !finished[i]) {
                continue;
            }
            --in_flight;
            try {
                work.take(i);
                states[i] = State::Done;
                m_answered = true;
            } catch (...) {
                errors[i] = std::current_exception();
                states[i] = State::Failed;
                failed = true;
            }
            probing = false;
        }
    }
}

}  // namespace kavro::api
