/*
 * Routes a message to a row's procedure by scanning the table from the front, so the order of rows
 * decides between duplicates. Whatever finds no row goes to CallDefaultProcedure, whose result is
 * returned unchanged.
 */
#include "message_table.h"

TableResult DispatchMessageTable(const MessageTable& table, TableWindow window,
                                 unsigned message, TableWParam wParam, TableLParam lParam)
{
    for (int32_t i = 0; i < table.count; i++) {
        const MessageTableRow& row = table.rows[i];
        if (row.message == (uint32_t)message)
            return row.procedure(window, message, wParam, lParam);
    }
    return CallDefaultProcedure(table.defaultKind, window, message, wParam, lParam);
}

TableResult DispatchCommandTable(const MessageTable& table, TableWindow window,
                                 TableWParam wParam, TableLParam lParam)
{
    // A wParam of 0x00020065 splits into command 0x65 and notification 2; the row still receives
    // the whole wParam first.
    uint32_t command = (uint32_t)(wParam & 0xFFFFu);
    uintptr_t notification = (wParam >> 16) & 0xFFFFu;
    for (int32_t i = 0; i < table.count; i++) {
        const MessageTableRow& row = table.rows[i];
        if ((row.message & 0xFFFFu) == command)
            return row.procedure(window, wParam, notification, lParam);
    }
    return CallDefaultProcedure(table.defaultKind, window, TABLE_WM_COMMAND, wParam, lParam);
}

TableResult CallDefaultProcedure(uint32_t kind, TableWindow window, unsigned message,
                                 TableWParam wParam, TableLParam lParam)
{
    // This check must precede the lookup: kinds start at 1 and the array at 0, so kind 2 reads
    // entry 1, while kind 0 would index far outside.
    if (kind < kDefaultWindow || kind > kDefaultMdiChild) return 0;
    TableProcedure procedure = kDefaultProcedures[kind - 1];
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}
