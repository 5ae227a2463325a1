// Placeholder until menu states land.
#include "menu_state.h"
void SetMenuState(HWND, int) {}
