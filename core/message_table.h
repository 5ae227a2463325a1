// Constant tables of message numbers and the procedures that handle them, for
// window and dialog procedures without a switch of their own (the dial dialog
// uses two). Portable: windows, message parameters and results are carried as
// plain integers and an opaque pointer, so the dispatch rules run without the
// platform.
#ifndef VARNEL_MESSAGE_TABLE_H
#define VARNEL_MESSAGE_TABLE_H

#include <stdint.h>

typedef void* TableWindow;       // HWND
typedef uintptr_t TableWParam;   // WPARAM
typedef intptr_t TableLParam;    // LPARAM
typedef intptr_t TableResult;    // INT_PTR / LRESULT

// A row procedure of a message table: (window, message, wParam, lParam); of a
// command table: (window, wParam, notification code, lParam).
// Both forms fit one type: the two middle arguments are plain words.
typedef TableResult (*TableProcedure)(TableWindow window, uintptr_t first,
                                      uintptr_t second, TableLParam lParam);

struct MessageTableRow {
    uint32_t message;            // command tables compare the low 16 bits only
    TableProcedure procedure;
};

struct MessageTable {
    int32_t count;               // 0 or less: no row
    const MessageTableRow* rows;
    uint32_t defaultKind;        // 1 window, 2 dialog, 3 MDI child, else none
};

enum {
    kDefaultNone = 0,
    kDefaultWindow = 1,
    kDefaultDialog = 2,
    kDefaultMdiChild = 3
};

#define TABLE_WM_COMMAND 0x0111u

// The platform's default procedures for kinds 1, 2 and 3, in that order.
// Defined by the platform glue (message_table_win.cpp); tests supply their own.
extern const TableProcedure kDefaultProcedures[3];

// The procedure of the first of `count` rows whose message equals `message` in
// all 32 bits, called with (window, message, wParam, lParam); without a match,
// the table's default kind.
TableResult DispatchMessageTable(const MessageTable& table, TableWindow window,
                                 unsigned message, TableWParam wParam, TableLParam lParam);
// For WM_COMMAND: the first row whose low 16 bits equal the command in the low
// word of wParam, called with (window, wParam, notification code, lParam);
// without a match, the default kind with WM_COMMAND.
TableResult DispatchCommandTable(const MessageTable& table, TableWindow window,
                                 TableWParam wParam, TableLParam lParam);
// The default procedure of `kind` (1, 2, 3) with the message; 0 for any other kind.
TableResult CallDefaultProcedure(uint32_t kind, TableWindow window, unsigned message,
                                 TableWParam wParam, TableLParam lParam);

#endif
