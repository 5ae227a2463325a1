/*
 * Translates a dial-up state number into the id of its catalogue text by searching a constant
 * table. The dial dialog asks for the id at each reported state, then loads or formats the text
 * itself.
 */
#include "ras_states.h"
#include "../resources/ids.h"

namespace {

struct StateText {
    unsigned state;
    unsigned message;
};

// Authentication and authentication start share one text.
const StateText kStateTexts[] = {
    {VRASCS_OpenPort, IDS_DIAL_OPEN_PORT},
    {VRASCS_PortOpened, IDS_DIAL_PORT_OPENED},
    {VRASCS_ConnectDevice, IDS_DIAL_CONNECT_DEVICE},
    {VRASCS_DeviceConnected, IDS_DIAL_DEVICE_CONNECTED},
    {VRASCS_AllDevicesConnected, IDS_DIAL_ALL_DEVICES_CONNECTED},
    {VRASCS_Authenticate, IDS_DIAL_AUTHENTICATE},
    {VRASCS_AuthNotify, IDS_DIAL_AUTH_NOTIFY},
    {VRASCS_AuthRetry, IDS_DIAL_AUTH_RETRY},
    {VRASCS_AuthCallback, IDS_DIAL_AUTH_CALLBACK},
    {VRASCS_AuthChangePassword, IDS_DIAL_AUTH_CHANGE_PASSWORD},
    {VRASCS_AuthProject, IDS_DIAL_AUTH_PROJECT},
    {VRASCS_AuthLinkSpeed, IDS_DIAL_AUTH_LINK_SPEED},
    {VRASCS_AuthAck, IDS_DIAL_AUTH_ACK},
    {VRASCS_ReAuthenticate, IDS_DIAL_REAUTHENTICATE},
    {VRASCS_Authenticated, IDS_DIAL_AUTHENTICATED},
    {VRASCS_PrepareForCallback, IDS_DIAL_PREPARE_FOR_CALLBACK},
    {VRASCS_WaitForModemReset, IDS_DIAL_WAIT_FOR_MODEM_RESET},
    {VRASCS_WaitForCallback, IDS_DIAL_WAIT_FOR_CALLBACK},
    {VRASCS_Projected, IDS_DIAL_PROJECTED},
    {VRASCS_StartAuthentication, IDS_DIAL_AUTHENTICATE},
    {VRASCS_CallbackComplete, IDS_DIAL_CALLBACK_COMPLETE},
    {VRASCS_LogonNetwork, IDS_DIAL_LOGON_NETWORK},
    {VRASCS_Interactive, IDS_DIAL_INTERACTIVE},
    {VRASCS_RetryAuthentication, IDS_DIAL_RETRY_AUTHENTICATION},
    {VRASCS_CallbackSetByCaller, IDS_DIAL_CALLBACK_SET_BY_CALLER},
    {VRASCS_PasswordExpired, IDS_DIAL_PASSWORD_EXPIRED},
    {VRASCS_Connected, IDS_DIAL_CONNECTED},
    {VRASCS_Disconnected, IDS_DIAL_DISCONNECTED},
};

}

// The states are sparse (0 to 21, then from 0x1000 and from 0x2000), so the table is searched
// rather than indexed by state. The whole number must match, not its flag bits: 0x2001 finds the
// disconnected text, while 0x2002 finds none although it carries VRASCS_DONE.
unsigned RasStateMessageId(unsigned state)
{
    for (const StateText& t : kStateTexts)
        if (t.state == state) return t.message;
    // State 22, for example, ends here; OnDialState compares against this id to know that the text
    // needs the number filled in.
    return IDS_DIAL_STATE_OTHER;
}
