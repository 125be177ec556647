#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kavo {

TEST(Error, CarriesDomainCodeAndDescription)
{
    const Error error(QStringLiteral("Some.Domain"), 42, QStringLiteral("It broke"));
    EXPECT_EQ(error.domain(), QStringLiteral("Some.Domain"));
    EXPECT_EQ(error.code(), 42);
    EXPECT_EQ(error.description(), QStringLiteral("It broke"));
    EXPECT_STREQ(error.what(), "It broke");
}

TEST(Error, DescribeTakesOwnDescriptionOrWhat)
{
    EXPECT_EQ(describe(CancelledError()), QStringLiteral("The operation was cancelled."));
    EXPECT_EQ(describe(std::runtime_error("plain")), QStringLiteral("plain"));
    EXPECT_EQ(describe(std::make_exception_ptr(SystemError(ENOENT, QStringLiteral("/x")))),
              QStringLiteral("/x: No such file or directory"));
}

TEST(Error, SystemErrorKeepsErrno)
{
    const SystemError error(ENOSPC);
    EXPECT_EQ(error.domain(), SystemError::errorDomain);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(error.description(), QStringLiteral("No space left on device"));
}

} // namespace kavo
