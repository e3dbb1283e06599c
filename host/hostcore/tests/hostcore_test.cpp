/*
 * Checks the default separator, a change and the refusal of zero.
 */
#include <gtest/gtest.h>

#include "hostcore/hostcore.h"

TEST(Hostcore, SeparatorDefaultsToSlashAndCanBeChosen) {
    EXPECT_EQ(GetVHDLHierarchySeparator(), '/');
    hostcore::SetVHDLHierarchySeparator('.');
    EXPECT_EQ(GetVHDLHierarchySeparator(), '.');
    hostcore::SetVHDLHierarchySeparator('\0');  // refused
    EXPECT_EQ(GetVHDLHierarchySeparator(), '.');
    // Restores the default, since the separator outlives this test.
    hostcore::SetVHDLHierarchySeparator('/');
}
