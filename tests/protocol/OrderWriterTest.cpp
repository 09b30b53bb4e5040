#include "protocol/OrderWriter.h"
#include "base/BackgroundShare.h"
#include "db/BusinessDay.h"
#include "support/ShopDbTest.h"

#include <algorithm>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tcpsrv::test {
namespace {

using OrderWriterTest = ShopDbTest;

// A long statement (SERVER, UPDDAT) runs at a small share of the machine;
// the orders after it find the writer's thread back at its own.
TEST_P(OrderWriterTest, BackgroundWorkRunsAtASmallShareAndTheNextWorkAtTheThreadsOwn) {
    BusinessDay day;
    OrderWriter writer(day);
    writer.start(connectionString(), QString(), [] {});
    const auto nice = [](OrderDesk&) {
        return std::any(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
    };
    std::optional<int> first, inBackground, after;
    const auto keep = [](std::optional<int>* into) {
        return [into](const std::any& answer) {
            if (const int* value = std::any_cast<int>(&answer)) *into = *value;
        };
    };
    writer.run(nice, keep(&first));
    writer.runInBackground(nice, keep(&inBackground));
    writer.run(nice, keep(&after));
    writer.finishWork();
    ASSERT_TRUE(first && inBackground && after);
    EXPECT_EQ(*inBackground,
              BackgroundShare::available() ? std::max(*first, BackgroundShare::kNice) : *first);
    EXPECT_EQ(*after, *first);
    writer.stop();
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderWriterTest, ::testing::Values(DbEngine::SQLite), engineName);

} // namespace
} // namespace tcpsrv::test
