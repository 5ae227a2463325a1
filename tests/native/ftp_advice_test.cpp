// The advice after a failed connection or a refused command: which sentence,
// and how it joins the failure's own words.
#include <gtest/gtest.h>

#include <string.h>

#include "ftp/inet_text.h"
#include "resources/ids.h"

namespace {

int FakeLoad(unsigned id, char* buf, int size)
{
    if (id == IDS_ADVICE_SERVER_NAME) return snprintf(buf, (size_t)size, "Check the server name %%s.") - 1;
    return snprintf(buf, (size_t)size, "[advice %u]", id);
}

int EmptyLoad(unsigned, char* buf, int size)
{
    if (size > 0) buf[0] = '\0';
    return 0;
}

// After a connection that failed: what to check, and where.
TEST(FailureAdvice, ConnectionFailuresNameWhatToCheck)
{
    const struct { unsigned long code; int reply; int passive, proxy; unsigned id; } cases[] = {
        {12007, 0, 0, 0, IDS_ADVICE_SERVER_NAME},
        {12007, 0, 0, 1, IDS_ADVICE_PROXY},          // the proxy's name did not resolve
        {12013, 530, 0, 0, IDS_ADVICE_LOGIN},
        {12014, 530, 1, 0, IDS_ADVICE_LOGIN},
        {12003, 530, 0, 0, IDS_ADVICE_LOGIN},        // a refusal in the server's words
        {12029, 0, 0, 0, IDS_ADVICE_SERVER_DOWN},
        {12029, 0, 1, 1, IDS_ADVICE_PROXY},
        {12002, 0, 0, 0, IDS_ADVICE_TRY_PASSIVE},
        {12002, 0, 1, 0, IDS_ADVICE_SERVER_DOWN},    // passive already: nothing to turn on
        {12003, 421, 0, 0, 0},                       // the server's own words say it
        {12030, 0, 0, 0, 0},                         // a lost connection says all there is
        {10061, 0, 0, 0, 0},                         // a system code: no reply of its own
    };
    for (const auto& c : cases) {
        AdviceFacts f = {c.code, c.reply, "", c.passive, c.proxy};
        EXPECT_EQ(ConnectAdviceTextId(f), c.id) << c.code << " " << c.reply;
        EXPECT_EQ(RefusalAdviceTextId(f), 0u) << c.code << ": no command of the session refused";
    }
}

// After a command the server refused: the account's rights, by the command.
TEST(FailureAdvice, RefusalsForWantOfRightsNameTheAccount)
{
    const struct { unsigned long code; int reply; const char* verb; unsigned id; } cases[] = {
        {12003, 550, "MKD", IDS_ADVICE_FOLDER_RIGHTS},
        {12003, 550, "XMKD", IDS_ADVICE_FOLDER_RIGHTS},
        {12003, 550, "STOR", IDS_ADVICE_FILE_RIGHTS},
        {12003, 553, "STOR", IDS_ADVICE_FILE_RIGHTS},
        {12003, 532, "APPE", IDS_ADVICE_FILE_RIGHTS},
        {12003, 550, "CWD", 0},                      // a missing folder is no question of rights
        {12003, 550, "RETR", 0},
        {12003, 552, "STOR", 0},                     // a full disk: the server's words say it
        {12003, 550, NULL, 0},
        {12002, 550, "MKD", 0},                      // timed out: the reply is an older one
        {2, 550, "MKD", 0},                          // a local file's error
    };
    for (const auto& c : cases) {
        AdviceFacts f = {c.code, c.reply, c.verb, 0, 0};
        EXPECT_EQ(RefusalAdviceTextId(f), c.id) << c.code << " " << c.reply << " " << (c.verb ? c.verb : "(null)");
    }
}

TEST(FailureAdvice, AddedAfterTheServersWordsAndTheCode)
{
    char text[200] = "The server name could not be resolved. (12007)";
    AppendAdvice(text, sizeof text, IDS_ADVICE_SERVER_NAME, "ftp.nowhere.invalid", FakeLoad);
    EXPECT_STREQ(text, "The server name could not be resolved. (12007) Check the server name ftp.nowhere.invalid.");

    char refused[200] = "550 Not enough privileges.";
    AppendAdvice(refused, sizeof refused, IDS_ADVICE_FOLDER_RIGHTS, "h", FakeLoad);
    char expected[200];
    snprintf(expected, sizeof expected, "550 Not enough privileges. [advice %u]", (unsigned)IDS_ADVICE_FOLDER_RIGHTS);
    EXPECT_STREQ(refused, expected);

    // Advice that would not fit whole is left out; so is a missing text, and
    // advice with nothing before it.
    char tight[40] = "530 Authentication failed.";
    AppendAdvice(tight, sizeof tight, IDS_ADVICE_LOGIN, "h", FakeLoad);
    EXPECT_STREQ(tight, "530 Authentication failed.");
    char missing[100] = "530 Authentication failed.";
    AppendAdvice(missing, sizeof missing, IDS_ADVICE_LOGIN, "h", EmptyLoad);
    EXPECT_STREQ(missing, "530 Authentication failed.");
    char empty[100] = "";
    AppendAdvice(empty, sizeof empty, IDS_ADVICE_LOGIN, "h", FakeLoad);
    EXPECT_STREQ(empty, "");
    char none[100] = "Connection lost";
    AppendAdvice(none, sizeof none, 0, "h", FakeLoad);
    EXPECT_STREQ(none, "Connection lost");
}

TEST(FailureAdvice, LastCommandVerb)
{
    const struct { const char* line; const char* verb; } cases[] = {
        {"MKD jobs", "MKD"},
        {"stor a.txt", "STOR"},
        {"PASS ****", "PASS"},
        {"NOOP", "NOOP"},
        {"CONNECT ftp:21 (proxy p)", "CONNECT"},
        {"ABCDEFGHIJ x", "ABCDEFG"},   // cut to the verb's room
        {"", ""},
        {NULL, ""},
    };
    for (const auto& c : cases) {
        NoteCommandSent(c.line);
        EXPECT_STREQ(LastCommandVerb(), c.verb) << (c.line ? c.line : "(null)");
    }
}

} // namespace
