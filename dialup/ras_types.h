// Records and entry points of the Remote Access Service library, declared here
// from their documented layouts (the 4.0 layouts, selected by dwSize), so that
// the program needs no RAS headers and binds the library only at run time.
#ifndef VARNEL_RAS_TYPES_H
#define VARNEL_RAS_TYPES_H

#include <windows.h>

#define VRAS_MAX_ENTRY_NAME     256
#define VRAS_MAX_PHONE_NUMBER   128
#define VRAS_MAX_CALLBACK       128
#define VRAS_MAX_DEVICE_TYPE    16
#define VRAS_MAX_DEVICE_NAME    128
#define VRAS_UNLEN              256
#define VRAS_PWLEN              256
#define VRAS_DNLEN              15

#define VRAS_ERROR_BUFFER_TOO_SMALL   603
#define VRAS_ERROR_NOT_ENOUGH_MEMORY  8

typedef HANDLE VHRASCONN;

struct VRasDialParams {            // RASDIALPARAMSA, dwSize 1052
    DWORD dwSize;
    CHAR szEntryName[VRAS_MAX_ENTRY_NAME + 1];
    CHAR szPhoneNumber[VRAS_MAX_PHONE_NUMBER + 1];
    CHAR szCallbackNumber[VRAS_MAX_CALLBACK + 1];
    CHAR szUserName[VRAS_UNLEN + 1];
    CHAR szPassword[VRAS_PWLEN + 1];
    CHAR szDomain[VRAS_DNLEN + 1];
};

struct VRasEntryName {             // RASENTRYNAMEA, dwSize 264
    DWORD dwSize;
    CHAR szEntryName[VRAS_MAX_ENTRY_NAME + 1];
};

struct VRasConn {                  // RASCONNA, dwSize 412
    DWORD dwSize;
    VHRASCONN hrasconn;
    CHAR szEntryName[VRAS_MAX_ENTRY_NAME + 1];
    CHAR szDeviceType[VRAS_MAX_DEVICE_TYPE + 1];
    CHAR szDeviceName[VRAS_MAX_DEVICE_NAME + 1];
};

typedef VOID (WINAPI *VRasDialFunc)(UINT message, UINT state, DWORD error);

typedef DWORD (WINAPI *VRasDialA_t)(LPVOID extensions, LPCSTR phoneBook,
                                    VRasDialParams* params, DWORD notifierType,
                                    LPVOID notifier, VHRASCONN* connection);
typedef DWORD (WINAPI *VRasHangUpA_t)(VHRASCONN connection);
typedef DWORD (WINAPI *VRasEnumConnectionsA_t)(VRasConn* records, LPDWORD size, LPDWORD count);
typedef DWORD (WINAPI *VRasEnumEntriesA_t)(LPCSTR reserved, LPCSTR phoneBook,
                                           VRasEntryName* records, LPDWORD size, LPDWORD count);
typedef DWORD (WINAPI *VRasGetErrorStringA_t)(UINT error, LPSTR buffer, DWORD size);

// Bound by BindDialUpFunctions (dialup.h); each stays null when the library lacks it.
extern VRasDialA_t            g_RasDialA;
extern VRasHangUpA_t          g_RasHangUpA;
extern VRasEnumConnectionsA_t g_RasEnumConnectionsA;
extern VRasEnumEntriesA_t     g_RasEnumEntriesA;
extern VRasGetErrorStringA_t  g_RasGetErrorStringA;

#endif
