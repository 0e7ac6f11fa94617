// GoogleTest's thread start signal for the 32-bit Windows cross build.
//
// Debian's i686 mingw-w64 compiler uses the win32 thread model, whose C++
// library has std::mutex but no std::condition_variable, and GoogleTest's
// own Notification is built on the latter. Everything else in GoogleTest
// uses its Windows primitives, so this class, defined before GoogleTest's
// port header sees it (through -include), is the one piece it needs. It is
// a manual-reset event: Notify() releases every waiter, now and later.
#ifndef TESTS_WINDOWS_GTEST_NOTIFICATION_H
#define TESTS_WINDOWS_GTEST_NOTIFICATION_H

namespace testing::internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* event_;
};

} // namespace testing::internal

#define GTEST_HAS_NOTIFICATION_ 1

#endif // TESTS_WINDOWS_GTEST_NOTIFICATION_H
