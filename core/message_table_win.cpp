// The platform's default procedures behind the message tables' default kinds.
#include <windows.h>
#include "message_table.h"

namespace {

// The message number is narrowed from pointer width to UINT.
TableResult CallDefWindow(TableWindow w, uintptr_t m, uintptr_t wp, TableLParam lp)
{
    return DefWindowProcA((HWND)w, (UINT)m, (WPARAM)wp, (LPARAM)lp);
}

TableResult CallDefDialog(TableWindow w, uintptr_t m, uintptr_t wp, TableLParam lp)
{
    return DefDlgProcA((HWND)w, (UINT)m, (WPARAM)wp, (LPARAM)lp);
}

TableResult CallDefMdiChild(TableWindow w, uintptr_t m, uintptr_t wp, TableLParam lp)
{
    return DefMDIChildProcA((HWND)w, (UINT)m, (WPARAM)wp, (LPARAM)lp);
}

}

// A const array at namespace scope has internal linkage by default; extern exports it. Index 0 is
// the window default, 1 the dialog, 2 the MDI child.
extern const TableProcedure kDefaultProcedures[3] = {CallDefWindow, CallDefDialog, CallDefMdiChild};
