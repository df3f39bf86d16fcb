// The main of the tests without Qt.
#include "tests/support/TestSource.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!tactivo::testing::selectTestSource())
        return 1;
    return RUN_ALL_TESTS();
}
