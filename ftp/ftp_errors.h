// Error numbers of the FTP engine. They are WinINet's numbers (the product's
// error catalogue and its wording rules in inet_text.h key on them), defined
// here so that portable code needs no platform header.
#ifndef VARNEL_FTP_ERRORS_H
#define VARNEL_FTP_ERRORS_H

// Plain numbers rather than an enum, so that they mix with the system's codes.
const unsigned long FTP_OK = 0;
// Not enough room: a file retrieved into memory is larger than the buffer
// (the system's ERROR_INSUFFICIENT_BUFFER).
const unsigned long FTP_ERR_TOO_BIG = 122;
const unsigned long FTP_ERR_TIMEOUT = 12002;          // ERROR_INTERNET_TIMEOUT
// The server refused: its reply (the engine's LastReply) says why.
const unsigned long FTP_ERR_EXTENDED = 12003;         // ERROR_INTERNET_EXTENDED_ERROR
const unsigned long FTP_ERR_NAME_NOT_RESOLVED = 12007;
const unsigned long FTP_ERR_LOGIN_USER = 12013;       // ERROR_INTERNET_INCORRECT_USER_NAME
const unsigned long FTP_ERR_LOGIN_PASSWORD = 12014;   // ERROR_INTERNET_INCORRECT_PASSWORD
const unsigned long FTP_ERR_CANCELLED = 12017;        // ERROR_INTERNET_OPERATION_CANCELLED
const unsigned long FTP_ERR_CANNOT_CONNECT = 12029;
const unsigned long FTP_ERR_ABORTED = 12030;          // ERROR_INTERNET_CONNECTION_ABORTED
const unsigned long FTP_ERR_RESET = 12031;            // ERROR_INTERNET_CONNECTION_RESET
// A name that cannot go on the control connection (it holds a line end,
// or is too long for a command): nothing was sent (ERROR_INVALID_NAME).
const unsigned long FTP_ERR_BAD_NAME = 123;
// The server's reply could not be read: garbage, no reply code, or a
// reply that does not end. LastReply holds FTP_TEXT_PROTOCOL.
const unsigned long FTP_ERR_PROTOCOL = 12152;         // ERROR_HTTP_INVALID_SERVER_RESPONSE
// Active mode was asked for through a proxy, which can carry only
// connections this side opens. LastReply holds FTP_TEXT_ACTIVE_PROXY.
const unsigned long FTP_ERR_ACTIVE_VIA_PROXY = 12900;

// TLS could not be set up or broke down (ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
// LastReply holds the step and the system's code.
const unsigned long FTP_ERR_TLS = 12157;
// The server's certificate was refused (ERROR_INTERNET_INVALID_CA); LastReply
// says why, with its fingerprint.
const unsigned long FTP_ERR_CERTIFICATE = 12045;

// The words the engine keeps as its last reply where no server reply
// describes the failure, for callers that show LastReply for every code in
// the 12000 range (inet_text.h: ReplyCanDescribe).
#define FTP_TEXT_PROTOCOL "The server's reply could not be read."
#define FTP_TEXT_ACTIVE_PROXY "Active mode cannot go through a proxy: turn on passive mode."

#endif
