/*
 * Checks that the scheduler hands tasks on in row order whatever order they finish in, and how it
 * limits width, lead, failures and cancels. A TaskRow supplies the callbacks: a started task waits
 * in a list, a posted event picks one of them and finishes it, and the scheduler then takes and
 * delivers through the same row. The callbacks write one shared log and a few counters, and the
 * tests compare positions in that log to prove what came before what. Finishes arrive through the
 * Qt event loop, so a QCoreApplication must exist while a run is going on.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "api/ordered_scheduler.h"

namespace kavro::api {
namespace {

using End = OrderedScheduler::End;

// Which of the tasks in flight (in the order they started) finishes next.
using Pick = std::size_t (*)(const std::vector<std::size_t>& in_flight);
// A pick returns an index into the list, not a task number, and is asked only while the list has
// entries. For {4, 5, 7} the three picks give 0, 2 and 1, which are the tasks 4, 7 and 5.
std::size_t oldest(const std::vector<std::size_t>&) { return 0; }
std::size_t newest(const std::vector<std::size_t>& in_flight) { return in_flight.size() - 1; }
std::size_t middle(const std::vector<std::size_t>& in_flight) { return in_flight.size() / 2; }

// A row of tasks that finish one at a time from the event loop, each when the scheduler has
// taken the one before, in the order `pick` chooses; what happened is kept as a log of
// "start 3", "finish 3", "fail 3" (its outcome thrown), "deliver 3", "cancel".
struct TaskRow
{
    Pick pick = newest;
    std::set<std::size_t> no_work;
    std::set<std::size_t> failing;
    // Left empty it equals no task number, so the comparison on delivery never sets the cancel.
    std::optional<std::size_t> cancel_after;  // the delivery that sets `cancelled`

    bool cancelled = false;
    std::vector<std::string> log;
    std::vector<std::size_t> delivered;
    std::vector<std::size_t> failures_reported;
    // Kept in start order, which the picks rely on: the front is the oldest task and the back the
    // newest.
    std::vector<std::size_t> in_flight;
    std::size_t most_in_flight = 0;
    std::size_t furthest_ahead = 0;  // of the earliest task not handed on, at a start

    OrderedScheduler::Work work()
    {
        OrderedScheduler::Work w;
        w.start = [this](std::size_t i, std::function<void()> finished) {
            // Noted before the check for work, so a task without work has a start entry but never
            // a finish entry.
            note("start", i);
            // Deliveries come in row order from 0, so their number is also the number of the
            // earliest task still held back. With 0 to 2 delivered, starting task 7 is a lead of 7
            // - 3 = 4.
            furthest_ahead = std::max(furthest_ahead, i - delivered.size());
            if (no_work.count(i) != 0) {
                // False tells the scheduler there is nothing to wait for: the task is not counted
                // in flight and its callback is dropped.
                return false;
            }
            in_flight.push_back(i);
            m_finish[i] = std::move(finished);
            most_in_flight = std::max(most_in_flight, in_flight.size());
            post_finisher();
            return true;
        };
        w.take = [this](std::size_t i) {
            // A task fails by throwing here. The entry is logged first, so a test can look for
            // starts that came after it.
            if (failing.count(i) != 0) {
                note("fail", i);
                throw std::runtime_error("task " + std::to_string(i) + " failed");
            }
        };
        w.deliver = [this](std::size_t i) {
            note("deliver", i);
            delivered.push_back(i);
            if (cancel_after == i) {
                cancelled = true;
                log.emplace_back("cancel");
            }
        };
        w.failing = [this](std::size_t i) { failures_reported.push_back(i); };
        return w;
    }

    // The message of what the run threw, or "" when it returned.
    std::string run(OrderedScheduler& scheduler, std::size_t count, End* end = nullptr)
    {
        try {
            const End ended = scheduler.run(count, work());
            // Written only on a normal return; when the run throws, the caller's initial value
            // stays.
            if (end != nullptr) {
                *end = ended;
            }
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::vector<std::size_t> events(const std::string& kind) const
    {
        std::vector<std::size_t> out;
        for (const auto& entry : log) {
            if (entry.rfind(kind + " ", 0) == 0) {
                out.push_back(std::stoul(entry.substr(kind.size() + 1)));
            }
        }
        return out;
    }

    // Where the first entry beginning with `prefix` stands in the log, or its size.
    std::size_t first(const std::string& prefix) const
    {
        const auto it = std::find_if(log.begin(), log.end(),
                                     [&prefix](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
        // An entry that is absent gives the log's size, for which `starts_after` is false.
        return static_cast<std::size_t>(it - log.begin());
    }

    std::size_t starts_before(std::size_t position) const
    {
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(position, log.size())),
                          [](const std::string& entry) { return entry.rfind("start ", 0) == 0; }));
    }

    bool starts_after(std::size_t position) const { return starts_before(log.size()) > starts_before(position); }

private:
    void note(const char* kind, std::size_t i) { log.push_back(std::string(kind) + " " + std::to_string(i)); }

    // One posted event at a time: an event posted while posted events are being sent waits for
    // the next pass of the loop, so the scheduler sees every finish on its own.
    void post_finisher()
    {
        if (m_finisher_posted) {
            return;
        }
        m_finisher_posted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                // Cleared first, so that this event can post its successor. The posted call holds
                // `this`, so the row must live until its last event has run.
                m_finisher_posted = false;
                const std::size_t at = pick(in_flight);
                const std::size_t i = in_flight[at];
                in_flight.erase(in_flight.begin() + static_cast<std::ptrdiff_t>(at));
                note("finish", i);
                // The next event is posted before the finish callback runs. That callback may
                // start more tasks, which then find an event already posted and do not add a
                // second one.
                if (!in_flight.empty()) {
                    post_finisher();
                }
                // The callback leaves the map before it is called, so the entry is already spent
                // while the scheduler reacts and perhaps starts tasks that add entries of their
                // own.
                std::exchange(m_finish[i], {})();
            },
            Qt::QueuedConnection);
    }

    std::map<std::size_t, std::function<void()>> m_finish;
    bool m_finisher_posted = false;
};

std::vector<std::size_t> up_to(std::size_t count)
{
    std::vector<std::size_t> out(count);
    std::iota(out.begin(), out.end(), std::size_t{0});
    return out;
}

// Given as the scheduler's third argument, it lets a run begin at full width instead of waiting
// for a first success.
const auto ANSWERED = [] { return true; };

TEST(OrderedScheduler, HandsTasksOnInRowOrderWhateverOrderTheyFinishIn)
{
    struct Case
    {
        const char* name;
        int concurrency;
        std::size_t count;
        Pick pick;
        std::set<std::size_t> no_work;
    };
    const Case cases[] = {
        {"one at a time", 1, 6, oldest, {}},
        {"the newest first", 4, 15, newest, {2, 3, 9}},
        {"from the middle", 6, 25, middle, {0, 24}},
        {"nothing to wait for", 3, 5, newest, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskRow row;
        row.pick = c.pick;
        row.no_work = c.no_work;
        OrderedScheduler scheduler(c.concurrency);
        // Starts at the other value, so the check below holds only if the run returned and wrote
        // its result.
        End end = End::Cancelled;
        EXPECT_EQ(row.run(scheduler, c.count, &end), "");
        EXPECT_EQ(end, End::Delivered);
        EXPECT_EQ(row.delivered, up_to(c.count));
        EXPECT_EQ(row.events("start"), up_to(c.count));
        // A task is handed on only once it and every task before it have finished.
        for (std::size_t i = 0; i < c.count; ++i) {
            const auto delivered_at = row.first("deliver " + std::to_string(i));
            for (std::size_t before = 0; before <= i; ++before) {
                // Tasks without work log no finish; looking for one would give the log's size and
                // fail the comparison.
                if (c.no_work.count(before) == 0) {
                    EXPECT_LT(row.first("finish " + std::to_string(before)), delivered_at) << before << " of " << i;
                }
            }
        }
        const auto finishes = row.events("finish");
        // Guards the test itself: if the tasks finished in row order, ordered delivery would prove
        // little. One at a time and oldest first are in order by design, and a row without work
        // has no finishes.
        if (c.concurrency > 1 && c.pick != oldest && !finishes.empty()) {
            EXPECT_FALSE(std::is_sorted(finishes.begin(), finishes.end())) << "the row finishes out of order";
        }
    }
}

TEST(OrderedScheduler, KeepsToItsConcurrencyAndStartsNoTaskTooFarAhead)
{
    for (const int concurrency : {1, 2, 4, 7}) {
        SCOPED_TRACE(concurrency);
        TaskRow row;  // the newest first: the earliest task holds the row back longest
        OrderedScheduler scheduler(concurrency, {}, ANSWERED);
        EXPECT_EQ(row.run(scheduler, 40), "");
        EXPECT_EQ(row.delivered, up_to(40));
        EXPECT_EQ(row.most_in_flight, static_cast<std::size_t>(concurrency));
        // The lead allowed is one and a half times the concurrency, rounded down: 1, 3, 6 and 10
        // here. At 4, tasks 0 to 3 start, the newest keeps finishing and lets 4 and 5 start, and 6
        // must wait for task 0, so the furthest start is 5 ahead.
        const auto lead = static_cast<std::size_t>(concurrency + concurrency / 2);
        EXPECT_EQ(row.furthest_ahead, lead - 1);
    }
}

TEST(OrderedScheduler, UntilATaskSucceedsEachTaskStartedIsTheOnlyOneInFlight)
{
    enum class Before { Nothing, Success, Failure };
    struct Case
    {
        const char* name;
        bool answered_elsewhere;
        Before before;  // an earlier run of the same scheduler
        std::set<std::size_t> no_work;
        // Counts the start entries ahead of the first finish. With tasks 0 and 1 lacking work,
        // those two and task 2 start, which makes 3; with success already known, the full width of
        // 4 starts at once.
        std::size_t starts_before_a_finish;
    };
    const Case cases[] = {
        {"a first run", false, Before::Nothing, {}, 1},
        {"tasks without work prove nothing", false, Before::Nothing, {0, 1}, 3},
        {"answered elsewhere", true, Before::Nothing, {}, 4},
        {"after a run that succeeded", false, Before::Success, {}, 4},
        {"after a run whose first task failed", false, Before::Failure, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool elsewhere = c.answered_elsewhere;
        // One scheduler serves both runs, because what the earlier run learned must carry over.
        // The rows are separate so that their logs do not mix.
        OrderedScheduler scheduler(4, {}, [&elsewhere] { return elsewhere; });
        if (c.before != Before::Nothing) {
            TaskRow earlier;
            if (c.before == Before::Failure) {
                earlier.failing = {0};
            }
            earlier.run(scheduler, 3);
            // Makes sure the earlier run went as planned: a failing first task ends it after one
            // start, while a success lets all three start.
            ASSERT_EQ(earlier.events("start").size(), c.before == Before::Failure ? 1u : 3u);
        }
        TaskRow row;
        row.no_work = c.no_work;
        EXPECT_EQ(row.run(scheduler, 12), "");
        EXPECT_EQ(row.starts_before(row.first("finish")), c.starts_before_a_finish);
        EXPECT_EQ(row.most_in_flight, 4u) << "once a task has succeeded the row runs at full width";
    }
}

TEST(OrderedScheduler, AFailureStartsNothingFurtherAndTheEarliestFailureIsThrown)
{
    struct Case
    {
        const char* name;
        std::set<std::size_t> failing;
        bool answered_elsewhere;
        std::size_t thrown;
    };
    const Case cases[] = {
        {"one failure", {2}, true, 2},
        {"a later failure finishing first", {1, 3}, true, 1},
        {"the first task", {0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskRow row;
        row.failing = c.failing;
        OrderedScheduler scheduler(4, {}, [&c] { return c.answered_elsewhere; });
        // The earliest failure in the row counts, not the first to happen. With 1 and 3 failing
        // and the newest finishing first, task 3 fails before task 1, yet the error of task 1 is
        // thrown and only task 0 is delivered.
        EXPECT_EQ(row.run(scheduler, 20), "task " + std::to_string(c.thrown) + " failed");
        // The braces make a list with this one number, so a second reported failure would break
        // the match.
        EXPECT_EQ(row.failures_reported, std::vector<std::size_t>{c.thrown});
        EXPECT_EQ(row.delivered, up_to(c.thrown));
        EXPECT_FALSE(row.starts_after(row.first("fail"))) << "nothing starts after the first failure";
        EXPECT_TRUE(row.in_flight.empty()) << "the run ends once every task started has finished";
    }
}

TEST(OrderedScheduler, ACancelStartsNothingFurtherAndTheTasksInFlightAreStillHandedOn)
{
    struct Case
    {
        const char* name;
        std::size_t cancel_after;
        std::set<std::size_t> failing;
        std::string thrown;
        End end;
    };
    const Case cases[] = {
        {"mid-row", 0, {}, "", End::Cancelled},
        {"at the last task", 5, {}, "", End::Delivered},
        {"behind a failure earlier in the row", 0, {2}, "task 2 failed", End::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskRow row;
        // Finishing the oldest first delivers task 0 straight away, so the cancel comes while
        // later tasks are still in flight.
        row.pick = oldest;
        row.cancel_after = c.cancel_after;
        row.failing = c.failing;
        // With 6 tasks, a cancel after task 5 comes when nothing is left to stop, so the run still
        // counts as delivered. The 20 of the other cases leave tasks that must not start.
        const std::size_t count = c.end == End::Delivered ? 6 : 20;
        OrderedScheduler scheduler(
            4, [&row] { return row.cancelled; }, ANSWERED);
        End end = End::Delivered;
        EXPECT_EQ(row.run(scheduler, count, &end), c.thrown);
        // A run that throws gives no End to compare.
        if (c.thrown.empty()) {
            EXPECT_EQ(end, c.end);
        }
        EXPECT_FALSE(row.starts_after(row.first("cancel")));
        EXPECT_TRUE(row.in_flight.empty());
        const auto started = row.events("start").size();
        if (c.end == End::Cancelled) {
            EXPECT_LT(started, count) << "the cancel stopped the row";
        }
        // Without a failure, what was started is also delivered, including tasks in flight at the
        // cancel. With task 2 failing, only 0 and 1 get through.
        const std::size_t handed_on = c.failing.empty() ? started : *c.failing.begin();
        EXPECT_EQ(row.delivered, up_to(handed_on));
    }
}

}  // namespace
}  // namespace kavro::api
