#include "tls_dialog.h"

#include "../core/catalogue.h"
#include "../core/state.h"
#include "../resources/ids.h"

namespace {

int s_questionsAllowed = 1;

struct Question {
    const TlsPeer* peer;
    const char* trusted;
};

INT_PTR CALLBACK CertificateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const Question* q = reinterpret_cast<const Question*>(lParam);
        const TlsPeer* p = q->peer;
        if (q->trusted && q->trusted[0])
            SetDlgItemTextA(dialog, IDC_CERT_REASON, Formatted(IDS_CERT_TRUSTED_BEFORE, p->reason, q->trusted).c_str());
        else
            SetDlgItemTextA(dialog, IDC_CERT_REASON, p->reason);
        SetDlgItemTextA(dialog, IDC_CERT_SUBJECT, p->subject);
        SetDlgItemTextA(dialog, IDC_CERT_ISSUER, p->issuer);
        SetDlgItemTextA(dialog, IDC_CERT_VALIDITY, Formatted(IDS_CERT_VALIDITY, p->validFrom, p->validTo).c_str());
        SetDlgItemTextA(dialog, IDC_CERT_FINGERPRINT, p->fingerprint);
        // Cancel is the default: Enter never trusts a certificate.
        SetFocus(GetDlgItem(dialog, IDCANCEL));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CERT_TRUST) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void AllowCertificateQuestions(int allowed)
{
    s_questionsAllowed = allowed ? 1 : 0;
}

int CertificateQuestionsAllowed()
{
    return s_questionsAllowed && !g_run.unattended;
}

int AskAboutCertificate(HWND owner, const TlsPeer* peer, const char* trusted)
{
    Question q = {peer, trusted};
    // No fingerprint, nothing to trust by.
    if (!peer || !peer->fingerprint[0]) return 0;
    return DialogBoxParamA(g_run.resourceLibrary, RES_DLG_CERTIFICATE, owner, CertificateDialogProc,
                           reinterpret_cast<LPARAM>(&q)) == 1;
}
