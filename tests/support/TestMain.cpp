// The test binary's own entry. It is defined here, in the executable, because the runtime library
// it links exports an entry called main as well, and the executable's definition must be the one used.
#include "classes/ClassTable.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Program tests run the machine without the host, which would install the class table itself.
    (void)InstallClassTable(TerminalClassTable());
    return RUN_ALL_TESTS();
}
