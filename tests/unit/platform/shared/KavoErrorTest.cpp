#include "Kavo/platform/shared/KavoError.h"

#include <gtest/gtest.h>

namespace kavo {

TEST(KavoError, MessageIsTheDescriptionUnchanged)
{
    const KavoError error(QStringLiteral("local_method_forbidden: not allowed"));
    EXPECT_EQ(error.message(), QStringLiteral("local_method_forbidden: not allowed"));
    EXPECT_EQ(error.description(), error.message());
    EXPECT_EQ(error.domain(), KavoError::errorDomain);
}

} // namespace kavo
