#include "ras_states.h"

namespace {

struct StateText {
    unsigned state;
    unsigned message;
};

// 124 is left out on purpose: authentication start shares 105 with
// authentication, and the projected state has 127.
const StateText kStateTexts[] = {
    {0, 100},  {1, 101},  {2, 102},  {3, 103},  {4, 104},  {5, 105},
    {6, 106},  {7, 107},  {8, 108},  {9, 109},  {10, 110}, {11, 111},
    {12, 112}, {13, 113}, {14, 114}, {15, 115}, {16, 116}, {17, 117},
    {18, 127}, {19, 105}, {20, 125}, {21, 126},
    {0x1000, 118}, {0x1001, 119}, {0x1002, 120}, {0x1003, 121},
    {0x2000, 122}, {0x2001, 123},
};

const unsigned kOtherState = 4;

}

unsigned RasStateMessageId(unsigned state)
{
    for (const StateText& t : kStateTexts)
        if (t.state == state) return t.message;
    return kOtherState;
}
