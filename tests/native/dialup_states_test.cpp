#include <gtest/gtest.h>
#include "dialup/ras_states.h"

namespace {

TEST(RasStateMessageId, MapsEveryStateOfTheService)
{
    // Written out as numbers, not the named constants: the states are the
    // service's documented values and the ids are what resource libraries
    // carry, so a wrong constant on either side shows here.
    struct Case { unsigned state; unsigned message; };
    const Case cases[] = {
        {0, 100}, {1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106},
        {7, 107}, {8, 108}, {9, 109}, {10, 110}, {11, 111}, {12, 112}, {13, 113},
        {14, 114}, {15, 115}, {16, 116}, {17, 117},
        {18, 127}, {19, 105}, {20, 125}, {21, 126},
        {0x1000, 118}, {0x1001, 119}, {0x1002, 120}, {0x1003, 121},
        {0x2000, 122}, {0x2001, 123},
        // Unknown states take the numbered text.
        {22, 4}, {23, 4}, {0x0FFF, 4}, {0x1004, 4}, {0x2002, 4}, {124, 4}, {0xFFFFFFFFu, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, RasStateMessageId(c.state)) << "state 0x" << std::hex << c.state;
}

}
