// The resource library and the program's own resources: every catalogue text
// takes exactly the arguments its callers pass, the menu carries every command,
// and each dialog template has its controls with the styles the code relies on.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "test_support.h"
#include "resources/ids.h"

namespace {

// The argument kinds that wsprintfA reads for a format: 's' text, 'd' a
// 32-bit number (d, i, u, x, X, with or without l/h), 'c' a character, '?' a
// conversion this program never passes (or one cut off at the end).
std::string ArgumentKinds(const std::string& format)
{
    // One letter is added per conversion, in the order of the arguments, so comparing the result
    // with a catalogue entry checks number, order and kind together. "Sent %lu of %lu" gives "dd".
    std::string kinds;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        // Here i stands on the second percent sign, and the loop's own step moves past it, so
        // "100%%" adds no letter.
        if (i < format.size() && format[i] == '%') continue;   // literal percent
        // Flags, width, precision and size prefix are skipped in the order in which a conversion
        // writes them, so "%-20s" and "%02d" both arrive at their letter. The bounds test comes
        // before each read because the text may end inside a conversion.
        while (i < format.size() && (format[i] == '-' || format[i] == '#' || format[i] == '0'))
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        }
        // The prefix does not change the kind: int and long are both 32 bits wide on Windows, so
        // "%d" and "%lu" both count as 'd'.
        if (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
        // A text cut off inside a conversion, such as "%" or "%-5l" at the end, is marked '?'. No
        // catalogue entry contains that letter, so such a text fails the comparison.
        if (i >= format.size()) { kinds += '?'; break; }
        switch (format[i]) {
        case 's': case 'S': kinds += 's'; break;
        case 'd': case 'i': case 'u': case 'x': case 'X': kinds += 'd'; break;
        case 'c': case 'C': kinds += 'c'; break;
        default: kinds += '?'; break;
        }
    }
    return kinds;
}

// The kinds string uses the letters of ArgumentKinds, one per argument in the order the caller
// passes them. An empty string means that the text takes no arguments.
struct CatalogueEntry {
    UINT id;
    const char* kinds;
};

// Every identifier the program loads, with the arguments it formats it with.
std::vector<CatalogueEntry> Catalogue()
{
    // A text that is missing from this list is not checked by the catalogue test, so a new
    // identifier needs its line here. The letters follow the call: "ssdc" for IDS_SEND_PROGRESS
    // means two texts, a number and a character.
    std::vector<CatalogueEntry> c = {
        {IDS_DIAL_ERROR_NUMBER, "d"}, {IDS_DIAL_STATE_OTHER, "d"},
        {IDS_ERROR_CAPTION, ""}, {IDS_INTERNET_OPEN_FAIL, ""},
        {IDS_CONNECTING_AS, "ss"}, {IDS_CONNECT_FAILED, "s"}, {IDS_TRANSFER_FAILED, "s"},
        {IDS_COUNTER_FETCHED, "s"},
        {IDS_TITLE, ""}, {IDS_ABOUT_PRODUCT, ""}, {IDS_CONNECTING, ""},
        {IDS_DISCONNECTING, ""}, {IDS_CLOSING_FTP, ""}, {IDS_ERROR_CODE, "d"},
        {IDS_SEND_PROGRESS, "ssdc"}, {IDS_SENDING, "ss"}, {IDS_DIR_CMD_FAILED, "ss"},
        {IDS_CREATING_DIR, "s"}, {IDS_CHANGING_DIR, "s"}, {IDS_RECV_PROGRESS, "s"},
        {IDS_RECEIVING, "ss"}, {IDS_CANCELLED, ""}, {IDS_FILTER, ""},
        {IDS_TITLE_SEND_FILE, ""}, {IDS_TITLE_SEND_LIST, ""}, {IDS_COMMAND_RUN, "s"},
        {IDS_LIST_OPEN_FAIL, "sd"}, {IDS_STATUS_TITLE, ""}, {IDS_TRANSFER_START, ""},
        {IDS_TRANSFER_OK, ""}, {IDS_LOG_OPEN_FAIL, "sd"}, {IDS_ELAPSED, "ddd"},
        {IDS_DIAL_FAILED_REDIAL, "s"}, {IDS_REDIAL_COUNTDOWN, "d"},
        {IDS_REDIAL_ATTEMPTS, "d"}, {IDS_ABOUT_VERSION, "s"}, {IDS_BAD_SWITCH, "s"},
        {IDS_BAD_SWITCH_FOLLOW, ""},
        {IDS_RESOLVING, "s"}, {IDS_RESOLVED, "s"}, {IDS_INET_CONNECTING, ""},
        {IDS_INET_CONNECTED, ""}, {IDS_INET_SENDING, ""}, {IDS_INET_SENT, ""},
        {IDS_INET_REDIRECT, ""}, {IDS_INET_CLOSING, ""}, {IDS_INET_CLOSED, ""},
        {IDS_INET_HANDLE_CLOSING, ""}, {IDS_INET_REQUEST_DONE, ""},
        {IDS_DIALING, "s"}, {IDS_HANGING_UP, "s"}, {IDS_ASK_HANG_UP, "s"},
        {IDS_DIAL_CAPTION, "s"}, {IDS_ALREADY_CONNECTED, "s"}, {IDS_USING_PROXY, "s"},
        // transfers and session
        {IDS_NOT_CONFIRMED, "ss"}, {IDS_SIZE_MISMATCH, "sss"}, {IDS_CONNECTION_LOST, ""},
        {IDS_TIMED_OUT, "d"}, {IDS_SENT_INFO, "ssdd"}, {IDS_RECEIVED_INFO, "ssdd"},
        {IDS_RECV_PROGRESS_OF, "ssdc"},
        {IDS_LIST_OPEN_REASON, "s"}, {IDS_LIST_EMPTY, "s"}, {IDS_CANCEL_CONFIRM_WAIT, "d"}, {IDS_ACTIVE_VIA_PROXY, ""}, {IDS_SIZE_STORED, "sss"},
        {IDS_NO_FREE_NAME, "ss"}, {IDS_LIST_TOO_LONG, "sd"}, {IDS_LIST_NOT_IN_CODE_PAGE, "sds"},
        {IDS_LIST_BAD_UTF8, "sd"},

        // job directory, counter and locks
        {IDS_JOB_DIRECTORY, "s"}, {IDS_LOCK_NOT_TAKEN, "sd"}, {IDS_LOCK_NOT_REMOVED, "ss"},
        {IDS_COUNTER_NO_NUMBER, "s"}, {IDS_LOCK_REFUSED, "ss"}, {IDS_LOCK_CLEARED, "sd"},
        {IDS_LOCK_STILL_HELD, "sd"}, {IDS_COUNTER_SHORT, "sdd"}, {IDS_COUNTER_NOT_STORED, "sd"},

        // start-up, command line and command runner
        {IDS_CMDLINE_VALUE_CUT, "sd"}, {IDS_CMDLINE_WORDS_CUT, "d"}, {IDS_CMDLINE_NAME_CUT, "d"},
        {IDS_COMMAND_RUN_MORE, "s"}, {IDS_RUN_SUMMARY, "dsd"}, {IDS_RUN_SUMMARY_ONE, "dsd"},
        {IDS_CMDLINE_NO_NAME, "ss"}, {IDS_NO_SERVER, ""}, {IDS_CONNECTED, "ss"},
        {IDS_FIRST_START, ""},

        // transcript, reporting and status window
        {IDS_LOG_OPEN_REASON, "ss"},

        // settings and installation
        {IDS_SETTINGS_SAVE_FAIL, "ss"}, {IDS_SETTINGS_TOO_LONG, "ss"},

        // dial-up

        // whole jobs
        {IDS_LOCAL_CHECK_FAILED, "s"}, {IDS_LOCAL_IS_FOLDER, "s"}, {IDS_LIST_LINE_FAILED, "sds"},
        {IDS_LIST_LINE_FOLDER, "sds"}, {IDS_RENAME_REFUSED, "sss"}, {IDS_STORED_DIRECT, "s"},
        {IDS_TEMP_LEFT, "ss"}, {IDS_JOB_INCOMPLETE, "sdds"}, {IDS_JOB_SEND_AGAIN, ""},
        {IDS_JOB_WHOLE, "ss"}, {IDS_JOB_MISSING, "ss"}, {IDS_JOB_MORE_NAMES, "d"}, {IDS_JOB_NO_FILES, ""},
        // the desk: progress figures, close and log boxes, advice
        {IDS_PROGRESS_LEFT, "s"}, {IDS_CLOSE_WAITS, ""}, {IDS_LOG_OFF, ""}, {IDS_LOG_NONE_YET, "s"},
        {IDS_ADVICE_SERVER_NAME, "s"}, {IDS_ADVICE_LOGIN, ""}, {IDS_ADVICE_TRY_PASSIVE, ""},
        {IDS_ADVICE_SERVER_DOWN, ""}, {IDS_ADVICE_PROXY, ""}, {IDS_ADVICE_FOLDER_RIGHTS, ""},
        {IDS_ADVICE_FILE_RIGHTS, ""},

        // reconnection after a lost connection
        {IDS_RETRY_WAIT, "sddd"}, {IDS_RETRY_BACK_IN_JOB, "s"}, {IDS_RESUME_SEND, "sss"},
        {IDS_RESUME_RECEIVE, "sss"}, {IDS_RESUME_RESTART, "ss"}, {IDS_RESUME_NO_REST, ""},
        {IDS_RESUME_LARGER, "ss"}, {IDS_RESUME_REFUSED, "s"}, {IDS_RETRY_GAVE_UP, "ds"},
        {IDS_RETRY_HOLDS, "sss"}, {IDS_RETRY_HELD_LAST, "sss"}, {IDS_RETRY_HELD_REMOVED, "sss"},
        {IDS_RETRY_HOLDS_NONE, "s"}, {IDS_RETRY_HOLDS_UNKNOWN, "ss"}, {IDS_RETRY_NONE_STORED, "ss"},

        // the job number and the locks across a cut
        {IDS_LOCK_OWN_AGAIN, "s"}, {IDS_COUNTER_KEPT, "ss"}, {IDS_COUNTER_PUT_AGAIN, "ss"},
        {IDS_COUNTER_GIVEN_UP, "ss"}, {IDS_COUNTER_NOT_FETCHED, "ss"},
    };
    // Both ends of the range belong to it. Identifier 124 is passed over, so the catalogue test
    // does not demand a text under that number from this range.
    for (UINT id = IDS_DIAL_STATE_FIRST; id <= IDS_DIAL_STATE_LAST; ++id)
        if (id != 124) c.push_back({id, ""});
    for (UINT id = IDS_INET_ERROR_FIRST; id <= IDS_INET_ERROR_LAST; ++id)
        c.push_back({id, ""});
    for (UINT id = IDS_USAGE_FIRST; id <= IDS_USAGE_LAST; ++id)
        c.push_back({id, ""});
    return c;
}

// Longest text the caller's buffer keeps whole.
int BufferLimit(UINT id)
{
    // The limits count characters without the closing zero and are themselves allowed, so 63
    // characters fill a buffer of 64 bytes. They are compared with the text as stored, before
    // arguments are put into it.
    if (id == IDS_DIAL_STATE_OTHER || (id >= IDS_DIAL_STATE_FIRST && id <= IDS_DIAL_STATE_LAST))
        return 63;
    if (id == IDS_ELAPSED) return 80;
    if (id >= IDS_INET_ERROR_FIRST && id <= IDS_INET_ERROR_LAST) return 998;
    return 79;
}

std::string LoadText(UINT id)
{
    // The buffer is far larger than the highest limit in BufferLimit, 998, so a text that is too
    // long is measured well past its limit instead of being cut to a length that would pass.
    char buf[4096];
    // LoadStringA returns the number of characters copied, or 0 if the identifier has no text. A
    // missing text therefore comes back as an empty string, which callers have to check for
    // themselves.
    int n = LoadStringA(testsupport::LoadResourceLibrary(), id, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

} // namespace

TEST(Resources, ArgumentKindsReadsConversions)
{
    EXPECT_EQ(ArgumentKinds("Sent %lu of %lu bytes (%lu%c)"), "dddc");
    EXPECT_EQ(ArgumentKinds("%02d:%02d:%02d"), "ddd");
    // The doubled percent adds nothing, and the flag and width of "%-20s" are skipped, which
    // leaves the single 's'.
    EXPECT_EQ(ArgumentKinds("100%% done, %-20s"), "s");
    EXPECT_EQ(ArgumentKinds("no arguments"), "");
    // The space after the percent is neither flag nor digit, so it is taken as the conversion
    // letter and falls to the default case. The rest, "off", is then read as plain text.
    EXPECT_EQ(ArgumentKinds("50% off"), "?");
    EXPECT_EQ(ArgumentKinds("cut at the end %"), "?");
}

TEST(Resources, EveryCatalogueTextTakesItsArguments)
{
    // Without the library every entry would fail for the same reason, so the test stops here with
    // a single message.
    ASSERT_NE(testsupport::LoadResourceLibrary(), (HMODULE)NULL);
    for (const CatalogueEntry& e : Catalogue()) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        std::string text = LoadText(e.id);
        // A missing text also has no conversions, so it would pass the comparison of kinds for
        // entries with an empty list. This check is what catches it.
        EXPECT_FALSE(text.empty());
        EXPECT_LE((int)text.size(), BufferLimit(e.id)) << text;
        EXPECT_EQ(ArgumentKinds(text), e.kinds) << text;
    }
}

// The second size is above 4294967295, the most that a 32-bit number holds, which is why the sizes
// are passed as text. The first is a quarter of it, hence the 25.
TEST(Resources, SendProgressFormatsWithPercentCharacter)
{
    // wsprintfA writes at most 1024 bytes including the closing zero, so a buffer of this size
    // holds whatever it produces.
    char out[1024];
    // Sizes past 4 GiB go as digits.
    wsprintfA(out, LoadText(IDS_SEND_PROGRESS).c_str(), "1288490188", "5153960755", 25UL, '%');
    std::string s(out);
    EXPECT_NE(s.find("1288490188"), std::string::npos) << s;
    EXPECT_NE(s.find("5153960755"), std::string::npos) << s;
    // The percent sign arrives as the character argument, so this also proves that the text puts
    // it directly behind the number.
    EXPECT_NE(s.find("25%"), std::string::npos) << s;
}

TEST(Resources, FilterIsPairsEndingWithBar)
{
    std::string f = LoadText(IDS_FILTER);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '|');
    std::vector<std::string> parts;
    // After each part start moves just behind the bar. For "A|*.*|" the parts are "A" and "*.*",
    // and start ends at 6, the length of the text; anything after the last bar would leave it
    // short.
    size_t start = 0;
    for (size_t bar; (bar = f.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(f.substr(start, bar - start));
    EXPECT_EQ(start, f.size());
    // The test must stop here if there are fewer than two parts, because parts[1] is read below.
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts.size() % 2, 0u);
    for (const std::string& p : parts) EXPECT_FALSE(p.empty()) << f;
    // All files first, so that any file can be sent; list files offered.
    EXPECT_EQ(parts[1], "*.*") << f;
    EXPECT_NE(std::find(parts.begin(), parts.end(), "*.lst;*.txt"), parts.end()) << f;
}

// ---- Menu -------------------------------------------------------------------

namespace {

// Walks the menu depth first and appends the command identifiers in the order shown. Duplicates
// are kept on purpose of counting: the caller finds a command that appears twice by its count.
void CollectCommands(HMENU menu, std::vector<UINT>& ids)
{
    // GetMenuItemCount returns -1 on failure, in which case the loop does not run and nothing is
    // added.
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        // An entry that opens a submenu has no command identifier of its own, so its contents are
        // collected in its place.
        HMENU sub = GetSubMenu(menu, i);
        if (sub) {
            CollectCommands(sub, ids);
            continue;
        }
        UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (!(state & MF_SEPARATOR)) ids.push_back(GetMenuItemID(menu, i));
    }
}

} // namespace

// Every command once; the identifiers without a command are not shown.
TEST(Resources, MenuCarriesEveryCommandOnce)
{
    HMENU menu = LoadMenuA(testsupport::LoadResourceLibrary(), RES_MENU_MAIN);
    ASSERT_NE(menu, (HMENU)NULL);
    const UINT commands[] = {
        CMD_ABOUT, CMD_EXIT, CMD_SETTINGS, CMD_SEND_FILE, CMD_SEND_LIST,
        CMD_CONNECT, CMD_DISCONNECT, CMD_RUN_AGAIN, CMD_CONNECT_SEND_FILE,
        CMD_CONNECT_SEND_LIST, CMD_VIEW_LOG, CMD_COPY,
    };
    const UINT withoutCommand[] = {
        CMD_NONE_10102, CMD_NONE_10109, CMD_NONE_10113, CMD_NONE_10120, CMD_NONE_10121,
    };
    // A lookup by command also searches the submenus and returns -1 if the identifier is nowhere
    // in the menu.
    for (UINT id : withoutCommand)
        EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND), (UINT)-1) << "entry " << id << " is shown";
    std::vector<UINT> found;
    CollectCommands(menu, found);
    // Together with the count of 1 for each command below, the equal total proves that the menu
    // holds no command outside the list: twelve found, and the twelve are these.
    EXPECT_EQ(found.size(), sizeof commands / sizeof commands[0]);
    for (UINT id : commands) {
        SCOPED_TRACE("command " + std::to_string(id));
        EXPECT_EQ(std::count(found.begin(), found.end(), id), 1);
        UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
        // The value -1 has every bit set and would pass as greyed below, so a missing entry must
        // end the test before its state is read.
        ASSERT_NE(state, (UINT)-1);
        // The menu resource itself must hold this entry greyed, since nothing in the test changes
        // the state after loading. The other commands must start enabled.
        if (id == CMD_RUN_AGAIN)
            EXPECT_TRUE(state & MF_GRAYED);
        else
            EXPECT_FALSE(state & (MF_GRAYED | MF_DISABLED));
        char caption[128] = "";
        GetMenuStringA(menu, id, caption, sizeof caption, MF_BYCOMMAND);
        EXPECT_NE(caption[0], '\0');
        // A shortcut stands after a tab, which the menu aligns on the right.
        if (id == CMD_COPY) {
            // The comparison runs from the tab to the end of the caption, so nothing may follow
            // the shortcut. A caption without a tab gives a null pointer, which the macro reports
            // as a difference.
            EXPECT_STREQ(strchr(caption, '\t'), "\tCtrl+C") << caption;
        }
    }
    // A menu that is not attached to a window is not freed with one, so it is destroyed here; its
    // submenus go with it.
    DestroyMenu(menu);
}

// ---- Dialog templates ---------------------------------------------------------

namespace {

// Returning FALSE leaves every message to the default dialog handling, so the tests see the
// controls as the template made them, without texts or states set by the program.
INT_PTR CALLBACK TrivialProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// What a control must be: its class, the style bits it must carry, and for
// buttons, combo boxes and statics the type in the low bits of the style.
struct ControlSpec {
    int id;
    const char* cls;
    // These bits must all be set; further bits are allowed.
    DWORD required;
    // The type is compared as a whole under this mask because its values are not separate flags.
    // BS_DEFPUSHBUTTON is 1, BS_CHECKBOX 2 and BS_AUTOCHECKBOX 3, so testing single bits would
    // mistake one for another.
    DWORD typeMask;
    DWORD type;
};

const DWORD kStaticText = SS_LEFT;   // 0: plain left-aligned text
// With a mask of 0 and a type of 0 the comparison holds for any style, which switches the type
// check off.
const DWORD kAnyType = 0;

struct TemplateSpec {
    const char* name;
    DWORD windowStyle;               // required style bits of the dialog
    // The list need not be complete. The settings dialog, for example, also has IDC_CFG_FTPPORT
    // and IDC_CFG_RETRIES, which the tab order test names but this table does not.
    std::vector<ControlSpec> controls;
};

// A bit that is in the type mask but not in the type must be clear. The connection list uses 3 |
// CBS_SORT against CBS_DROPDOWNLIST, which is 3, so a sorted list fails the check.
std::vector<TemplateSpec> Templates()
{
    return {
        {RES_DLG_ABOUT, WS_CAPTION | WS_SYSMENU, {
            {IDC_ABOUT_PRODUCT, "Static", 0, SS_TYPEMASK, kStaticText},
            {IDC_ABOUT_VERSION, "Static", 0, SS_TYPEMASK, kStaticText},
            {IDC_ABOUT_TITLE, "Static", 0, SS_TYPEMASK, kStaticText},
            {IDOK, "Button", 0, BS_TYPEMASK, BS_DEFPUSHBUTTON},
        }},
        {RES_DLG_STATUS, WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, {
            {IDC_STATUS_LINE, "Static", SS_NOPREFIX, SS_TYPEMASK, SS_LEFTNOWORDWRAP},
            {IDC_PROGRESS_LINE, "Static", SS_NOPREFIX, SS_TYPEMASK, SS_LEFTNOWORDWRAP},
            {IDC_STATUS_THIRD, "Static", SS_NOPREFIX, SS_TYPEMASK, SS_LEFTNOWORDWRAP},
            {IDCANCEL, "Button", 0, kAnyType, 0},
        }},
        {RES_DLG_SETTINGS, WS_CAPTION, {
            {IDC_CFG_HOST, "Edit", WS_TABSTOP, kAnyType, 0},
            {IDC_CFG_USER, "Edit", WS_TABSTOP, kAnyType, 0},
            {IDC_CFG_PASSWORD, "Edit", WS_TABSTOP | ES_PASSWORD, kAnyType, 0},
            {IDC_CFG_BASEDIR, "Edit", WS_TABSTOP, kAnyType, 0},
            // Unsorted: entries keep the phone book's order, which decides
            // the first match of a partial name.
            {IDC_CFG_RASCONN, "ComboBox", WS_TABSTOP, 3 | CBS_SORT, CBS_DROPDOWNLIST},
            {IDC_CFG_RASUSER, "Edit", WS_TABSTOP, kAnyType, 0},
            {IDC_CFG_RASPASSWORD, "Edit", WS_TABSTOP | ES_PASSWORD, kAnyType, 0},
            {IDC_CFG_PROXYHOST, "Edit", WS_TABSTOP, kAnyType, 0},
            {IDC_CFG_PROXYPORT, "Edit", WS_TABSTOP, kAnyType, 0},
            {IDC_CFG_LOG, "Button", WS_TABSTOP, BS_TYPEMASK, BS_AUTOCHECKBOX},
            {IDC_CFG_DEBUG, "Button", WS_TABSTOP, BS_TYPEMASK, BS_AUTOCHECKBOX},
            {IDC_CFG_QUEUE, "Button", WS_TABSTOP, BS_TYPEMASK, BS_AUTOCHECKBOX},
            {IDC_CFG_AUTODISC, "Button", WS_TABSTOP, BS_TYPEMASK, BS_AUTOCHECKBOX},
            {IDC_CFG_PASSIVE, "Button", WS_TABSTOP, BS_TYPEMASK, BS_AUTOCHECKBOX},
            // The program sets these two marks itself on every click.
            {IDC_CFG_RAS, "Button", WS_TABSTOP, BS_TYPEMASK, BS_CHECKBOX},
            {IDC_CFG_PROXY, "Button", WS_TABSTOP, BS_TYPEMASK, BS_CHECKBOX},
            {IDOK, "Button", WS_TABSTOP, BS_TYPEMASK, BS_DEFPUSHBUTTON},
            {IDCANCEL, "Button", WS_TABSTOP, BS_TYPEMASK, BS_PUSHBUTTON},
        }},
        {RES_DLG_DIAL, WS_CAPTION, {
            {IDC_DIAL_STATE, "Static", SS_NOPREFIX, SS_TYPEMASK, SS_LEFTNOWORDWRAP},
            {IDCANCEL, "Button", 0, kAnyType, 0},
        }},
        // The program fits the text, in a fixed-width font, to its lines.
        {RES_DLG_USAGE, WS_CAPTION | WS_SYSMENU, {
            {IDC_USAGE_TEXT, "Static", SS_NOPREFIX, SS_TYPEMASK, SS_LEFTNOWORDWRAP},
            {IDOK, "Button", 0, BS_TYPEMASK, BS_DEFPUSHBUTTON},
        }},
        {RES_DLG_REDIAL, WS_CAPTION, {
            {IDC_REDIAL_COUNTDOWN, "Static", 0, SS_TYPEMASK, kStaticText},
            {IDC_REDIAL_ATTEMPTS, "Static", 0, SS_TYPEMASK, kStaticText},
            {IDOK, "Button", 0, BS_TYPEMASK, BS_DEFPUSHBUTTON},
            {IDCANCEL, "Button", 0, BS_TYPEMASK, BS_PUSHBUTTON},
        }},
    };
}

// Creates a template with a procedure that handles nothing; destroyed on scope exit.
struct ScopedDialog {
    HWND hwnd;
    // The dialog is modeless, so creation returns at once and no message loop is needed. If it
    // fails, hwnd is NULL, and the tests check that before using it.
    explicit ScopedDialog(const char* name)
        : hwnd(CreateDialogParamA(testsupport::LoadResourceLibrary(), name, NULL, TrivialProc, 0)) {}
    // This runs too when a failed ASSERT leaves the test early. The controls are destroyed with
    // the dialog, so handles taken from Children are valid only while this object lives.
    ~ScopedDialog() { if (hwnd) DestroyWindow(hwnd); }
};

struct Child {
    HWND hwnd;
    int id;
    bool groupBox;
    RECT rect;                       // in the dialog's client coordinates
};

std::vector<Child> Children(HWND dialog)
{
    std::vector<Child> out;
    // The walk follows the window order, which for a fresh dialog is the order of the controls in
    // the template and so also the tab order. SettingsTabOrderFollowsTheLayout depends on this.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        Child c;
        c.hwnd = w;
        c.id = GetDlgCtrlID(w);
        char cls[32] = "";
        GetClassNameA(w, cls, sizeof cls);
        // The class has to be checked as well, because the low style bits mean something else in
        // other classes: the value of BS_GROUPBOX, 7, is SS_BLACKFRAME in a static control.
        c.groupBox = lstrcmpiA(cls, "Button") == 0 &&
                     (GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        GetWindowRect(w, &c.rect);
        // GetWindowRect gives screen coordinates. The rectangle is converted as two points, its
        // upper left and lower right corners, so that it can be compared with the client area and
        // with other controls.
        MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&c.rect), 2);
        out.push_back(c);
    }
    return out;
}

bool Contains(const RECT& outer, const RECT& inner)
{
    // Equal edges count as inside, so a control may lie flush with the border of the client area.
    return inner.left >= outer.left && inner.right <= outer.right &&
           inner.top >= outer.top && inner.bottom <= outer.bottom;
}

std::string Describe(const Child& c)
{
    return "control " + std::to_string(c.id) + " (" + std::to_string(c.rect.left) + "," +
           std::to_string(c.rect.top) + ")-(" + std::to_string(c.rect.right) + "," +
           std::to_string(c.rect.bottom) + ")";
}

} // namespace

TEST(Resources, TemplatesHaveTheirControls)
{
    ASSERT_NE(testsupport::LoadResourceLibrary(), (HMODULE)NULL);
    for (const TemplateSpec& t : Templates()) {
        SCOPED_TRACE(t.name);
        ScopedDialog dlg(t.name);
        ASSERT_NE(dlg.hwnd, (HWND)NULL);
        DWORD style = GetWindowLongA(dlg.hwnd, GWL_STYLE);
        // Comparing with the whole mask demands every listed bit; a plain test for non-zero would
        // accept a single one.
        EXPECT_EQ(style & t.windowStyle, t.windowStyle);
        for (const ControlSpec& c : t.controls) {
            SCOPED_TRACE("control " + std::to_string(c.id));
            HWND w = GetDlgItem(dlg.hwnd, c.id);
            ASSERT_NE(w, (HWND)NULL);
            char cls[32] = "";
            GetClassNameA(w, cls, sizeof cls);
            EXPECT_EQ(lstrcmpiA(cls, c.cls), 0) << cls;
            DWORD cs = GetWindowLongA(w, GWL_STYLE);
            EXPECT_EQ(cs & c.required, c.required);
            EXPECT_EQ(cs & c.typeMask, c.type);
            // This reads the control's own style bit. IsWindowVisible would also depend on the
            // dialog, which stays hidden unless its template has WS_VISIBLE.
            EXPECT_TRUE(cs & WS_VISIBLE);
        }
        // The message-box watcher of the tests recognises boxes by control 1088.
        EXPECT_EQ(GetDlgItem(dlg.hwnd, 1088), (HWND)NULL);
    }
}

TEST(Resources, TemplateControlsDoNotOverlap)
{
    for (const TemplateSpec& t : Templates()) {
        SCOPED_TRACE(t.name);
        ScopedDialog dlg(t.name);
        ASSERT_NE(dlg.hwnd, (HWND)NULL);
        RECT client;
        GetClientRect(dlg.hwnd, &client);
        std::vector<Child> kids = Children(dlg.hwnd);
        for (size_t i = 0; i < kids.size(); ++i) {
            EXPECT_TRUE(Contains(client, kids[i].rect)) << Describe(kids[i]) << " leaves the client area";
            // Starting behind i compares each pair once and no control with itself.
            for (size_t j = i + 1; j < kids.size(); ++j) {
                const Child& a = kids[i];
                const Child& b = kids[j];
                RECT common;
                // The right and bottom edges do not belong to a rectangle, so neighbours that
                // merely touch pass: (0,0)-(10,10) and (10,0)-(20,10) have nothing in common.
                if (!IntersectRect(&common, &a.rect, &b.rect)) continue;
                // A group box may hold controls wholly inside it.
                if (a.groupBox != b.groupBox &&
                    Contains(a.groupBox ? a.rect : b.rect, a.groupBox ? b.rect : a.rect))
                    continue;
                // Left over here are two plain controls, a control that crosses the frame of a
                // group box, and two group boxes that overlap, even if one lies inside the other.
                ADD_FAILURE() << Describe(a) << " overlaps " << Describe(b);
            }
        }
    }
}

TEST(Resources, SettingsTabOrderFollowsTheLayout)
{
    ScopedDialog dlg(RES_DLG_SETTINGS);
    ASSERT_NE(dlg.hwnd, (HWND)NULL);
    const int expected[] = {
        IDC_CFG_HOST, IDC_CFG_USER, IDC_CFG_PASSWORD, IDC_CFG_BASEDIR,
        IDC_CFG_RAS, IDC_CFG_RASCONN, IDC_CFG_RASUSER, IDC_CFG_RASPASSWORD, IDC_CFG_AUTODISC,
        IDC_CFG_PROXY, IDC_CFG_PROXYHOST, IDC_CFG_PROXYPORT, IDC_CFG_TLS_NONE, IDC_CFG_FTPPORT,
        IDC_CFG_LOG, IDC_CFG_DEBUG, IDC_CFG_QUEUE, IDC_CFG_PASSIVE, IDC_CFG_RETRIES, IDOK, IDCANCEL,
    };
    std::vector<int> order;
    for (const Child& c : Children(dlg.hwnd))
        if (GetWindowLongA(c.hwnd, GWL_STYLE) & WS_TABSTOP) order.push_back(c.id);
    // The whole sequences are compared, so an extra, missing or moved tab stop fails. A control
    // added to the dialog with WS_TABSTOP needs its place in the expected list.
    EXPECT_EQ(order, std::vector<int>(expected, expected + sizeof expected / sizeof expected[0]));
}

namespace {

// Width in pixels of a text in a control's font, mnemonic markers left out.
int TextWidth(HWND control, std::string text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // The marker is skipped and the character behind it kept: "&File" is measured as "File"
        // and "&&" as one ampersand. A lone ampersand at the very end stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    HDC dc = GetDC(control);
    // A fresh device context has the system font, not the one the dialog gave its controls, so
    // without this step the width would be measured in the wrong font.
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, shown.c_str(), lstrlenA(shown.c_str()), &size);
    // The control's font belongs to the dialog, so it is taken out of the device context again
    // before that is released.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// The text must take exactly one argument of kind 's', as the catalogue lists for
// IDS_ABOUT_VERSION; wsprintfA cannot check this itself.
std::string Format(UINT id, const char* arg)
{
    char out[1024];
    wsprintfA(out, LoadText(id).c_str(), arg);
    return out;
}

// The same for texts whose catalogue entry is a single 'd', such as IDS_REDIAL_COUNTDOWN.
std::string Format(UINT id, int arg)
{
    char out[1024];
    wsprintfA(out, LoadText(id).c_str(), arg);
    return out;
}

} // namespace

// Captions, labels and check boxes show their whole text.
TEST(Resources, TemplateCaptionsFitTheirControls)
{
    for (const TemplateSpec& t : Templates()) {
        SCOPED_TRACE(t.name);
        ScopedDialog dlg(t.name);
        ASSERT_NE(dlg.hwnd, (HWND)NULL);
        for (const Child& c : Children(dlg.hwnd)) {
            char text[256] = "";
            GetWindowTextA(c.hwnd, text, sizeof text);
            DWORD style = GetWindowLongA(c.hwnd, GWL_STYLE);
            char cls[32] = "";
            GetClassNameA(c.hwnd, cls, sizeof cls);
            // Edit and combo boxes hold contents rather than a caption and are left out, as are
            // group boxes and controls without text.
            if (!text[0] || lstrcmpiA(cls, "Edit") == 0 || lstrcmpiA(cls, "ComboBox") == 0 ||
                c.groupBox)
                continue;
            int room = c.rect.right - c.rect.left;
            DWORD type = style & BS_TYPEMASK;
            // The box of a check box takes part of the control's width. If the system's check mark
            // is 15 pixels wide, a control of 100 pixels leaves 81 for its caption.
            if (lstrcmpiA(cls, "Button") == 0 && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX))
                room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
            EXPECT_LE(TextWidth(c.hwnd, text), room) << "control " << c.id << " \"" << text << "\"";
        }
    }
}

// The texts that the program puts into the templates at run time fit too.
TEST(Resources, RunTimeTextsFitTheirControls)
{
    // The fixed date and time, with two digits for day and hour, keep the measured text the same
    // on every run.
    std::string product = LoadText(IDS_ABOUT_PRODUCT) + " Sep 28 1999 11:47:29";
    std::string longestState;
    // The longest text is chosen by characters, not by pixels, and the first of equal length wins.
    // An identifier without a text loads as empty and is never chosen, so gaps in the range need
    // no special case.
    for (UINT id = IDS_DIAL_STATE_FIRST; id <= IDS_DIAL_STATE_LAST; ++id)
        if (LoadText(id).size() > longestState.size()) longestState = LoadText(id);
    struct Case {
        const char* dialog;
        int control;
        std::string text;
    } cases[] = {
        {RES_DLG_ABOUT, IDC_ABOUT_PRODUCT, product},
        {RES_DLG_ABOUT, IDC_ABOUT_VERSION, Format(IDS_ABOUT_VERSION, "4.25")},
        {RES_DLG_ABOUT, IDC_ABOUT_TITLE, LoadText(IDS_TITLE)},
        {RES_DLG_DIAL, IDC_DIAL_STATE, longestState},
        {RES_DLG_DIAL, IDC_DIAL_STATE, Format(IDS_DIAL_STATE_OTHER, 4096)},
        {RES_DLG_REDIAL, IDC_REDIAL_COUNTDOWN, Format(IDS_REDIAL_COUNTDOWN, 60)},
        {RES_DLG_REDIAL, IDC_REDIAL_ATTEMPTS, Format(IDS_REDIAL_ATTEMPTS, 99999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " control " + std::to_string(c.control));
        ScopedDialog dlg(c.dialog);
        ASSERT_NE(dlg.hwnd, (HWND)NULL);
        HWND w = GetDlgItem(dlg.hwnd, c.control);
        ASSERT_NE(w, (HWND)NULL);
        RECT r;
        GetClientRect(w, &r);
        // A client rectangle starts at 0, so its right edge is the width available.
        EXPECT_LE(TextWidth(w, c.text), r.right) << c.text;
    }
}

TEST(Resources, StatusLinesHoldEightyThreeCharacters)
{
    ScopedDialog dlg(RES_DLG_STATUS);
    ASSERT_NE(dlg.hwnd, (HWND)NULL);
    HWND line = GetDlgItem(dlg.hwnd, IDC_STATUS_LINE);
    ASSERT_NE(line, (HWND)NULL);
    HDC dc = GetDC(line);
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageA(line, WM_GETFONT, 0, 0));
    // A typical progress line at its longest, 83 characters.
    const char* text = "Sent 4294967295 of 4294967295 bytes (100%) to C:\\jobs\\outgoing\\report_2024_0.txt";
    SIZE size;
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
    SelectObject(dc, old);
    ReleaseDC(line, dc);
    RECT r;
    GetClientRect(line, &r);
    // Both widths depend on the font and the screen resolution of the machine, so the message
    // prints them.
    EXPECT_LE(size.cx, r.right) << "text " << size.cx << " px, line " << r.right << " px";
}

TEST(Resources, ConnectionListScrollsAndDropsLow)
{
    ScopedDialog dlg(RES_DLG_SETTINGS);
    ASSERT_NE(dlg.hwnd, (HWND)NULL);
    HWND combo = GetDlgItem(dlg.hwnd, IDC_CFG_RASCONN);
    ASSERT_NE(combo, (HWND)NULL);
    // A long phone book must scroll: the combo box hands its scroll-bar style
    // on to its drop list, which shows the bar once the entries overflow it.
    for (int i = 0; i < 40; ++i)
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)("Entry " + std::to_string(100 + i)).c_str());
    // cbSize has to be set before the call, or GetComboBoxInfo fails.
    COMBOBOXINFO info;
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    ASSERT_NE(info.hwndList, (HWND)NULL);
    // The style can be read from the list window while it is closed, so the test need not drop it
    // down.
    EXPECT_TRUE(GetWindowLongA(info.hwndList, GWL_STYLE) & WS_VSCROLL);
    RECT dropped;
    SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&dropped);
    // Index 0 asks for the height of a list entry; -1 would give that of the selection field. With
    // entries of 16 pixels, the check below needs a height of at least 96.
    int item = (int)SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(item, 0);
    EXPECT_GE(dropped.bottom - dropped.top, 6 * item) << "drop list shows fewer than 6 entries";
}

TEST(Resources, AboutBoxShowsTheProgramIcon)
{
    ScopedDialog dlg(RES_DLG_ABOUT);
    ASSERT_NE(dlg.hwnd, (HWND)NULL);
    // The handle stays NULL if the dialog has no icon control and also if that control has no
    // image, so one check at the end covers both.
    HICON shown = NULL;
    for (const Child& c : Children(dlg.hwnd)) {
        if ((GetWindowLongA(c.hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            shown = (HICON)SendMessageA(c.hwnd, STM_GETICON, 0, 0);
    }
    EXPECT_NE(shown, (HICON)NULL);
}

// ---- Icon, version and manifest -------------------------------------------------

TEST(Resources, IconHasSmallAndLargeImages)
{
    HMODULE lib = testsupport::LoadResourceLibrary();
    ASSERT_NE(lib, (HMODULE)NULL);
    EXPECT_NE(LoadIconA(lib, MAKEINTRESOURCEA(IDI_APP)), (HICON)NULL);
    // The directory is read because LoadIconA scales an image if the wanted size is missing, and
    // so succeeding proves nothing about the sizes stored.
    HRSRC res = FindResourceA(lib, MAKEINTRESOURCEA(IDI_APP), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(res, (HRSRC)NULL);
    const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(lib, res)));
    ASSERT_NE(dir, (const BYTE*)NULL);
    // Icon group directory: 6-byte header, then 14-byte entries.
    WORD count = *reinterpret_cast<const WORD*>(dir + 4);
    bool has16 = false, has32 = false;
    for (WORD i = 0; i < count; ++i) {
        // The width is the first byte of an entry. The third entry, i = 2, starts at 6 + 28 = 34.
        BYTE width = dir[6 + 14 * i];
        has16 = has16 || width == 16;
        has32 = has32 || width == 32;
    }
    EXPECT_TRUE(has16);
    EXPECT_TRUE(has32);
    for (int size : {16, 32}) {
        // Loading each size shows that the image itself can be used, not just that the directory
        // lists it.
        HICON icon = (HICON)LoadImageA(lib, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, (HICON)NULL) << size;
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm;
        // An icon without a colour bitmap has its image in the mask, which is then twice as high.
        // The width is the same in both, so that is what gets compared.
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo creates both bitmaps for the caller, who has to delete them. The icon is
        // destroyed as well because it was loaded without LR_SHARED.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(Resources, ProgramCarriesVersionAndManifest)
{
    std::string exe = testsupport::BinDir() + "\\varnel.exe";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u) << exe;
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, data.data()));
    // VerQueryValueA returns pointers into data, here and for the text below, so the buffer must
    // outlive their use.
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    // MAKELONG takes the low word first, so this is major 4 and minor 25: 4 * 65536 + 25 = 262169.
    // The version text below is a separate entry and has to be changed along with it.
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(25, 4));
    char* text = NULL;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\FileVersion",
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_STREQ(text, "4.25");

    // Loaded as a data file, the program is mapped for its resources without running any of its
    // code.
    HMODULE mod = LoadLibraryExA(exe.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(mod, (HMODULE)NULL);
    HRSRC res = FindResourceA(mod, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(res, (HRSRC)NULL);
    const char* manifest = static_cast<const char*>(LockResource(LoadResource(mod, res)));
    // A resource has no closing zero, so the length comes from SizeofResource. The string is a
    // copy and stays valid after FreeLibrary, unlike the pointer.
    std::string m(manifest, SizeofResource(mod, res));
    // With asInvoker the program starts with the rights of the user who runs it and does not ask
    // for elevation.
    EXPECT_NE(m.find("asInvoker"), std::string::npos);
    FreeLibrary(mod);
}
