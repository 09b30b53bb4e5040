#include "base/BackgroundShare.h"

#include <QThread>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tcpsrv::test {
namespace {

int niceOfThisThread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// On a thread of its own: the share goes down for the guard's life and comes
// back after, or (where it could not come back) is never touched.
TEST(BackgroundShareTest, LowersTheThreadForItsLifeOnly) {
    int before = 0, during = 0, after = 0;
    bool lowered = false;
    QThread* worker = QThread::create([&] {
        before = niceOfThisThread();
        {
            BackgroundShare share;
            lowered = share.lowered();
            during = niceOfThisThread();
        }
        after = niceOfThisThread();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(lowered, BackgroundShare::available());
    EXPECT_EQ(during, lowered ? std::max(before, BackgroundShare::kNice) : before);
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace tcpsrv::test
