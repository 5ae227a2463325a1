// The question about a server certificate the system does not vouch for,
// asked in the menu's connects only: a batch run from the command line (with
// or without -Q) fails instead, naming the fingerprint and FtpCertificate.
#ifndef VARNEL_FTP_TLS_DIALOG_H
#define VARNEL_FTP_TLS_DIALOG_H

#include <windows.h>

#include "tls.h"

// 0 while a batch run goes on, 1 otherwise (the menu's commands).
void AllowCertificateQuestions(int allowed);
int CertificateQuestionsAllowed();

// The dialog: subject, issuer, validity, fingerprint and why the check
// failed (and the fingerprint FtpCertificate held, when it held another).
// 1 when the user chose "Trust this certificate".
int AskAboutCertificate(HWND owner, const TlsPeer* peer, const char* trusted);

#endif
