// Dial-up networking through the functions that start-up binds from the
// dial-up library: phone-book entries, active connections, the dial dialog,
// the hang-up and the redial countdown. Callers use them only while
// g_dialUp.available is 1; a function the library lacks fails quietly.
// User-interface thread only.
#ifndef VARNEL_DIALUP_H
#define VARNEL_DIALUP_H
#include <windows.h>

typedef HANDLE VarnelRasConn;   // HRASCONN

// The run's dial-up line, dialup/'s own record; the FTP session notes in it
// whether it dialled the line, and how often.
struct DialUpLine {
    // 1 when start-up bound the dial-up library.
    int available;
    // The line the dial dialog brought up: hung up, never closed.
    VarnelRasConn rasConnection;
    // The session dialled the line itself, and so may hang it up.
    int dialedHere;
    // Dials of the session so far, for the redial countdown.
    DWORD attempts;
};

extern DialUpLine g_dialUp;

// Loads the dial-up library and binds its functions: 1 when it loaded, 0
// without it (nothing is bound then).
int BindDialUp();
// Unloads the library BindDialUp loaded, if it is loaded, and clears the
// bindings; 1.
int ReleaseDialUp();
// Binds the five functions from `library` (NULL: clears them); a function the
// library lacks stays NULL and is never called.
void BindDialUpFunctions(HMODULE library);

// Adds the name of every phone-book entry, in the service's order, to combo box
// `controlId` of `dialog`. Adds nothing when the listing fails.
void ListPhonebookEntries(HWND dialog, int controlId);

// The number of active dial-up connections, 0 after any failure. `outName` is
// null or 257 bytes; it receives the first active entry's name, else "".
unsigned FindActiveConnection(char* outName);

// Hangs up g_dialUp.rasConnection, the line the dial dialog brought up; the
// service's result (0 on success). Neither waits for the line to drop nor
// clears the handle.
DWORD HangUpDialed();

// Dials phone-book entry `entry` in the modal dial dialog over the main window,
// reporting each state. 1 when the line is up (g_dialUp.rasConnection holds
// it); 0 when the dial failed or was cancelled (a started dial is hung up);
// -1 when the dialog could not be created. A dial the service refused at its
// start is hung up too when the service handed out a connection for it. A
// Cancel of the user, in the dialog or through CancelDial, also sets
// g_run.cancelRequested, so that the caller gives up instead of redialling.
// The password is wiped once handed to the service.
int DialConnection(const char* entry, const char* user, const char* password, const char* domain);

// The dial dialog while a dial is up, else NULL. Any thread (the service
// reports the dial's states on a thread of its own).
HWND DialWindow();

// Cancels the dial in progress as the dial dialog's Cancel button does (posted:
// it takes effect when the dialog's loop runs); nothing when no dial is up.
void CancelDial();

INT_PTR CALLBACK DialDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the "REDIAL" countdown modally over `owner`: 1 to dial again (OK, or
// the 60 seconds ran out), 0 to give up (its Cancel, or g_run.cancelRequested
// set meanwhile), -1 when the dialog could not be created.
INT_PTR RedialCountdown(HWND owner);
INT_PTR CALLBACK RedialDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
