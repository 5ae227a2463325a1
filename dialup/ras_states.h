// Connection states of the dial-up service and their catalogue texts. Portable.
#ifndef VARNEL_RAS_STATES_H
#define VARNEL_RAS_STATES_H

// The service's connection states (RASCONNSTATE), as its notifier reports them.
enum RasDialState {
    VRASCS_OpenPort = 0,
    VRASCS_PortOpened = 1,
    VRASCS_ConnectDevice = 2,
    VRASCS_DeviceConnected = 3,
    VRASCS_AllDevicesConnected = 4,
    VRASCS_Authenticate = 5,
    VRASCS_AuthNotify = 6,
    VRASCS_AuthRetry = 7,
    VRASCS_AuthCallback = 8,
    VRASCS_AuthChangePassword = 9,
    VRASCS_AuthProject = 10,
    VRASCS_AuthLinkSpeed = 11,
    VRASCS_AuthAck = 12,
    VRASCS_ReAuthenticate = 13,
    VRASCS_Authenticated = 14,
    VRASCS_PrepareForCallback = 15,
    VRASCS_WaitForModemReset = 16,
    VRASCS_WaitForCallback = 17,
    VRASCS_Projected = 18,
    VRASCS_StartAuthentication = 19,
    VRASCS_CallbackComplete = 20,
    VRASCS_LogonNetwork = 21,
    VRASCS_PAUSED = 0x1000,                 // states that wait for the caller
    VRASCS_Interactive = VRASCS_PAUSED,
    VRASCS_RetryAuthentication = VRASCS_PAUSED + 1,
    VRASCS_CallbackSetByCaller = VRASCS_PAUSED + 2,
    VRASCS_PasswordExpired = VRASCS_PAUSED + 3,
    VRASCS_DONE = 0x2000,                   // the dial is over, up or down
    VRASCS_Connected = VRASCS_DONE,
    VRASCS_Disconnected = VRASCS_DONE + 1
};

// The catalogue message naming `state`; IDS_DIAL_STATE_OTHER (a format taking
// the state number) for a state the table does not know.
unsigned RasStateMessageId(unsigned state);

#endif
