/* Named identifiers shared by the program code and the resource scripts.
   Plain #defines only: the resource compiler reads this file too. */
#ifndef VARNEL_IDS_H
#define VARNEL_IDS_H

/* ---- Resource names ---------------------------------------------------- */
#define RES_MENU_MAIN          "varnelMenu"
#define RES_DLG_ABOUT          "AboutBox"
#define RES_DLG_STATUS         "StatusDialogBox"
#define RES_DLG_SETTINGS       "CfgDialogBox"
#define RES_DLG_DIAL           "DialDlgBox"
#define RES_DLG_REDIAL         "REDIAL"
#define RES_DLG_USAGE          "UsageBox"
/* The server's certificate, when the system does not vouch for it. */
#define RES_DLG_CERTIFICATE    "CertificateBox"
#define IDI_APP                10116

/* ---- Private window messages ------------------------------------------- */
#define MSG_RUN_COMMANDS       0x0400   /* WM_USER: run CommandString (sent) */
#define MSG_STATUS_SHOW_TEXT   0x040A   /* WM_USER + 10: show statusText */
#define WM_RASDIALEVENT_ID     0xCCCD   /* dial state event posted by the notifier */

/* Status window private commands (WM_COMMAND, low word) */
#define STATUS_CMD_RESET       9997
#define STATUS_CMD_PROGRESS    9998
#define STATUS_CMD_CLOSE       9999

/* ---- Menu commands of the main window ---------------------------------- */
#define CMD_ABOUT              10100
#define CMD_EXIT               10101
#define CMD_NONE_10102         10102
#define CMD_SETTINGS           10103
#define CMD_SEND_FILE          10104
#define CMD_SEND_LIST          10105
#define CMD_CONNECT            10106
#define CMD_DISCONNECT         10107
#define CMD_RUN_AGAIN          10108
#define CMD_NONE_10109         10109
#define CMD_CONNECT_SEND_FILE  10110
#define CMD_CONNECT_SEND_LIST  10111
#define CMD_NONE_10113         10113
#define CMD_VIEW_LOG           10117
#define CMD_NONE_10120         10120
#define CMD_NONE_10121         10121
#define CMD_COPY               10125   /* the transcript's lines to the clipboard */
#define CMD_FIRST              10100
#define CMD_LAST               10125

/* ---- Dialog controls ---------------------------------------------------- */
/* Status window */
#define IDC_STATUS_LINE        1018
#define IDC_PROGRESS_LINE      1023
#define IDC_STATUS_THIRD       1024
/* About box */
#define IDC_ABOUT_PRODUCT      1016
#define IDC_ABOUT_VERSION      1039
#define IDC_ABOUT_TITLE        1019
/* Settings dialog */
#define IDC_CFG_HOST           1040
#define IDC_CFG_USER           1041
#define IDC_CFG_PASSWORD       1042
#define IDC_CFG_BASEDIR        1051
#define IDC_CFG_RASCONN        1048
#define IDC_CFG_RASUSER        1046
#define IDC_CFG_RASPASSWORD    1047
#define IDC_CFG_PROXYHOST      1043
#define IDC_CFG_PROXYPORT      1049
#define IDC_CFG_LOG            1022
#define IDC_CFG_DEBUG          1024
#define IDC_CFG_QUEUE          1044
#define IDC_CFG_RAS            1045
#define IDC_CFG_AUTODISC       1050
#define IDC_CFG_PROXY          1052
#define IDC_CFG_PASSIVE        1053
/* Reconnection after a lost connection: the settings dialog's count. */
#define IDC_CFG_RETRIES        1100
/* Dial dialog */
#define IDC_DIAL_STATE         300
/* Usage box of -? */
#define IDC_USAGE_TEXT         1060
/* Redial countdown */
#define IDC_REDIAL_COUNTDOWN   1032
#define IDC_REDIAL_ATTEMPTS    1037

/* ---- Message catalogue (string table) ---------------------------------- */
#define IDS_DIAL_ERROR_NUMBER  3      /* error number (number) */
#define IDS_DIAL_STATE_OTHER   4      /* state number (number) */
/* Dial state texts, one per state of the dial-up service (124 is unused) */
#define IDS_DIAL_OPEN_PORT                100
#define IDS_DIAL_PORT_OPENED              101
#define IDS_DIAL_CONNECT_DEVICE           102
#define IDS_DIAL_DEVICE_CONNECTED         103
#define IDS_DIAL_ALL_DEVICES_CONNECTED    104
#define IDS_DIAL_AUTHENTICATE             105  /* also the start of authentication */
#define IDS_DIAL_AUTH_NOTIFY              106
#define IDS_DIAL_AUTH_RETRY               107
#define IDS_DIAL_AUTH_CALLBACK            108
#define IDS_DIAL_AUTH_CHANGE_PASSWORD     109
#define IDS_DIAL_AUTH_PROJECT             110
#define IDS_DIAL_AUTH_LINK_SPEED          111
#define IDS_DIAL_AUTH_ACK                 112
#define IDS_DIAL_REAUTHENTICATE           113
#define IDS_DIAL_AUTHENTICATED            114
#define IDS_DIAL_PREPARE_FOR_CALLBACK     115
#define IDS_DIAL_WAIT_FOR_MODEM_RESET     116
#define IDS_DIAL_WAIT_FOR_CALLBACK        117
#define IDS_DIAL_INTERACTIVE              118
#define IDS_DIAL_RETRY_AUTHENTICATION     119
#define IDS_DIAL_CALLBACK_SET_BY_CALLER   120
#define IDS_DIAL_PASSWORD_EXPIRED         121
#define IDS_DIAL_CONNECTED                122
#define IDS_DIAL_DISCONNECTED             123
#define IDS_DIAL_CALLBACK_COMPLETE        125
#define IDS_DIAL_LOGON_NETWORK            126
#define IDS_DIAL_PROJECTED                127
#define IDS_DIAL_STATE_FIRST   IDS_DIAL_OPEN_PORT
#define IDS_DIAL_STATE_LAST    IDS_DIAL_PROJECTED
#define IDS_ERROR_CAPTION      1001
#define IDS_INTERNET_OPEN_FAIL 1002
#define IDS_CONNECTING_AS      1004   /* Host, User */
#define IDS_CONNECT_FAILED     1005   /* description */
#define IDS_TRANSFER_FAILED    1006   /* description */
#define IDS_COUNTER_FETCHED    2146   /* "latest.num" */
#define IDS_TITLE              10013
#define IDS_ABOUT_PRODUCT      10014
#define IDS_CONNECTING         10015
#define IDS_DISCONNECTING      10016
#define IDS_CLOSING_FTP        10017
#define IDS_ERROR_CODE         10018  /* code (number) */
#define IDS_SEND_PROGRESS      10019  /* done (digits), total (digits), percent, '%' */
#define IDS_SENDING            10074  /* local path, remote name */
#define IDS_DIR_CMD_FAILED     10075  /* "CD"/"MKDIR", description */
#define IDS_CREATING_DIR       10077  /* name */
#define IDS_CHANGING_DIR       10078  /* name */
#define IDS_RECV_PROGRESS      10088  /* bytes received (digits) */
#define IDS_RECEIVING          10089  /* remote name, local path */
#define IDS_CANCELLED          10102
#define IDS_FILTER             10104
#define IDS_TITLE_SEND_FILE    10105
#define IDS_TITLE_SEND_LIST    10106
#define IDS_COMMAND_RUN        10108  /* command line, password masked */
#define IDS_LIST_OPEN_FAIL     10110  /* list path, errno */
#define IDS_STATUS_TITLE       10111
#define IDS_TRANSFER_START     10113
#define IDS_TRANSFER_OK        10114
#define IDS_LOG_OPEN_FAIL      10121  /* "varnel.log", errno */
#define IDS_ELAPSED            10134  /* hours, minutes, seconds */
#define IDS_DIAL_FAILED_REDIAL 10137  /* RasConnection */
#define IDS_REDIAL_COUNTDOWN   10138  /* seconds left */
#define IDS_REDIAL_ATTEMPTS    10139  /* attempts */
#define IDS_ABOUT_VERSION      10142  /* "4.25" */
#define IDS_BAD_SWITCH         10143  /* the word that is no batch switch */
#define IDS_BAD_SWITCH_FOLLOW  10144
#define IDS_INET_ERROR_BASE    10144  /* + (code - 12000), codes 12001..12034 */
#define IDS_INET_ERROR_FIRST   10145
#define IDS_INET_ERROR_LAST    10178
#define IDS_RESOLVING          10179  /* name */
#define IDS_RESOLVED           10180  /* address */
#define IDS_INET_CONNECTING    10181
#define IDS_INET_CONNECTED     10182
#define IDS_INET_SENDING       10183
#define IDS_INET_SENT          10184
#define IDS_INET_REDIRECT      10187
#define IDS_INET_CLOSING       10188
#define IDS_INET_CLOSED        10189
#define IDS_INET_HANDLE_CLOSING 10191
#define IDS_INET_REQUEST_DONE  10192
#define IDS_DIALING            10193  /* RasConnection */
#define IDS_HANGING_UP         10194  /* RasConnection */
#define IDS_ASK_HANG_UP        10195  /* RasConnection */
#define IDS_DIAL_CAPTION       10196  /* entry name */
#define IDS_ALREADY_CONNECTED  10197  /* entry name */
#define IDS_USING_PROXY        10198  /* proxy text */

/* -- transfers and session (10300..10339) -- */
#define IDS_NOT_CONFIRMED      10300  /* remote name, last reply */
#define IDS_SIZE_MISMATCH      10301  /* remote name, bytes arrived, bytes announced (digits) */
#define IDS_CONNECTION_LOST    10302
#define IDS_TIMED_OUT          10303  /* seconds */
#define IDS_SENT_INFO          10304  /* remote name, bytes (digits), seconds, hundredths */
#define IDS_RECEIVED_INFO      10305  /* remote name, bytes (digits), seconds, hundredths */
#define IDS_RECV_PROGRESS_OF   10306  /* received, total (digits), percent, '%' */
#define IDS_LIST_OPEN_REASON   10307  /* list path with the reason in words */
#define IDS_CANCEL_CONFIRM_WAIT 10308 /* seconds (the Timeout) */
#define IDS_ACTIVE_VIA_PROXY   10309
#define IDS_SIZE_STORED        10310  /* remote name, bytes the server holds, bytes sent (digits) */
#define IDS_LIST_EMPTY         10320  /* list path */
#define IDS_NO_FREE_NAME       10321  /* first and last time name tried */
#define IDS_LIST_TOO_LONG      10322  /* list path, largest size in bytes */
#define IDS_LIST_NOT_IN_CODE_PAGE 10323 /* list path, line number, the name as far as it shows */
#define IDS_LIST_BAD_UTF8      10324  /* list path, line number */

/* -- job directory, counter and locks (10340..10369) -- */
#define IDS_JOB_DIRECTORY      10340  /* job directory name */
#define IDS_LOCK_NOT_TAKEN     10341  /* "lock.lck", attempts */
#define IDS_LOCK_NOT_REMOVED   10342  /* "lock.lck", description */
#define IDS_COUNTER_NO_NUMBER  10343  /* "latest.num" */
#define IDS_LOCK_REFUSED       10344  /* "lock.lck", the server's words */
#define IDS_LOCK_CLEARED       10345  /* "lock.lck", attempts */
#define IDS_LOCK_STILL_HELD    10346  /* "lock.lck", seconds */
#define IDS_COUNTER_SHORT      10347  /* "latest.num", bytes arrived, bytes the server named */
#define IDS_COUNTER_NOT_STORED 10348  /* "latest.num", the job number taken */

/* -- start-up, command line and command runner (10370..10399) -- */
#define IDS_CMDLINE_VALUE_CUT  10370  /* switch ("-H"), longest value (number) */
#define IDS_CMDLINE_WORDS_CUT  10371  /* longest command string (number) */
#define IDS_CMDLINE_NAME_CUT   10372  /* longest file name (number) */
#define IDS_COMMAND_RUN_MORE   10373  /* the next piece of the command line */
#define IDS_RUN_SUMMARY        10374  /* files (number), bytes (digits), exit code (number) */
#define IDS_CMDLINE_NO_NAME    10375  /* switch ("-S"), the same switch again */
#define IDS_RUN_SUMMARY_ONE    10376  /* files (1), bytes (digits), exit code (number) */
#define IDS_NO_SERVER          10377
#define IDS_CONNECTED          10378  /* Host, User */
#define IDS_FIRST_START        10379
#define IDS_USAGE_FIRST        10380  /* 10380..10392: the usage box, one line each */
#define IDS_USAGE_LAST         10392

/* -- transcript, reporting and status window (10400..10429) -- */
#define IDS_LOG_OPEN_REASON    10400  /* path or "varnel.log", reason in words */
/* The status window's progress bar, under the progress line: a resource
   library without it still works (the bar is simply not there). */
#define IDC_PROGRESS_BAR       1025

/* -- settings and installation (10430..10459) -- */
#define IDS_SETTINGS_SAVE_FAIL 10430  /* settings file path, system error text */
#define IDS_SETTINGS_TOO_LONG  10431  /* settings file path, key names */

/* -- dial-up (10460..10479) -- */

/* -- whole jobs: local files checked first, temporary remote names (10600..10649) -- */
#define IDS_LOCAL_CHECK_FAILED 10600  /* "PATH: reason (N)" */
#define IDS_LOCAL_IS_FOLDER    10601  /* path */
#define IDS_LIST_LINE_FAILED   10602  /* list path, line number, "PATH: reason (N)" */
#define IDS_LIST_LINE_FOLDER   10603  /* list path, line number, path */
#define IDS_RENAME_REFUSED     10604  /* temporary name, final name, server's words */
#define IDS_STORED_DIRECT      10605  /* final name */
#define IDS_TEMP_LEFT          10606  /* temporary name, reason in words */
#define IDS_JOB_INCOMPLETE     10607  /* job directory, files whole (number), files of the job (number), IDS_JOB_SEND_AGAIN */
#define IDS_JOB_SEND_AGAIN     10608
#define IDS_JOB_WHOLE          10609  /* job directory, names */
#define IDS_JOB_MISSING        10610  /* job directory, names */
#define IDS_JOB_MORE_NAMES     10611  /* count (number) */
#define IDS_JOB_NO_FILES       10612

/* -- the desk: progress figures, close and log boxes, advice (10650..10699) -- */
#define IDS_PROGRESS_LEFT      10650  /* time left ("1 min 35 s") */
#define IDS_CLOSE_WAITS        10651
#define IDS_LOG_OFF            10652
#define IDS_LOG_NONE_YET       10653  /* log file path */
#define IDS_ADVICE_SERVER_NAME 10654  /* Host as typed */
#define IDS_ADVICE_LOGIN       10655
#define IDS_ADVICE_TRY_PASSIVE 10656
#define IDS_ADVICE_SERVER_DOWN 10657
#define IDS_ADVICE_PROXY       10658
#define IDS_ADVICE_FOLDER_RIGHTS 10659
#define IDS_ADVICE_FILE_RIGHTS 10660
/* -- FTP over TLS: the certificate dialog and the settings' security
   controls (1070..1089) -- */
#define IDC_CERT_SUBJECT       1070
#define IDC_CERT_ISSUER        1071
#define IDC_CERT_VALIDITY      1072
#define IDC_CERT_FINGERPRINT   1073
#define IDC_CERT_REASON        1074
#define IDC_CERT_TRUST         1075
/* In FtpTls order: IDC_CFG_TLS_NONE + FtpTls. */
#define IDC_CFG_TLS_NONE       1080
#define IDC_CFG_TLS_EXPLICIT   1081
#define IDC_CFG_TLS_IMPLICIT   1082
#define IDC_CFG_FTPPORT        1083

/* -- FTP over TLS and its settings (10500..10569) -- */
#define IDS_SETTINGS_NOT_UNDERSTOOD 10500  /* settings file path, key names */
#define IDS_TLS_REUSE_REQUIRED      10501  /* the server's reply */
#define IDS_CERT_VALIDITY           10502  /* from, to */
#define IDS_CERT_TRUSTED_BEFORE     10503  /* the reason, the fingerprint FtpCertificate held */
#define IDS_CERT_TRUSTED_NOW        10504  /* the fingerprint */

/* -- reconnection after a lost connection (10720..10759) -- */
#define IDS_RETRY_WAIT         10720  /* reason, seconds, attempt, attempts (numbers) */
#define IDS_RETRY_BACK_IN_JOB  10721  /* job directory */
#define IDS_RESUME_SEND        10722  /* remote name, byte (digits), size (digits) */
#define IDS_RESUME_RECEIVE     10723  /* remote name, byte (digits), size (digits) */
#define IDS_RESUME_RESTART     10724  /* remote name, reason in words */
#define IDS_RESUME_NO_REST     10725
#define IDS_RESUME_LARGER      10726  /* size held (digits), size of the file (digits) */
#define IDS_RESUME_REFUSED     10727  /* server's words */
#define IDS_RETRY_GAVE_UP      10728  /* attempts (number), reason in words */
#define IDS_RETRY_HOLDS        10729  /* bytes held (digits), size (digits), remote name */

/* -- the job number and the locks across a cut (10840..10859) -- */
#define IDS_LOCK_OWN_AGAIN     10840  /* "lock.lck" */
#define IDS_COUNTER_KEPT       10841  /* "latest.num", job directory */
#define IDS_COUNTER_PUT_AGAIN  10842  /* "latest.num", job directory */
#define IDS_COUNTER_GIVEN_UP   10843  /* job directory given up, "latest.num" */
/* -- what the server holds of a send given up on (10860..10879) -- */
#define IDS_RETRY_HELD_LAST     10860  /* bytes held (digits), size (digits), remote name */
#define IDS_RETRY_HELD_REMOVED  10861  /* bytes held (digits), size (digits), remote name */
#define IDS_RETRY_HOLDS_NONE    10862  /* remote name */
#define IDS_RETRY_HOLDS_UNKNOWN 10863  /* remote name, size (digits) */
#define IDS_RETRY_NONE_STORED   10864  /* remote name, size (digits) */
/* -- a job counter whose fetch failed in words (10880..10899) -- */
#define IDS_COUNTER_NOT_FETCHED 10880  /* "latest.num", the failure in words */

#endif
