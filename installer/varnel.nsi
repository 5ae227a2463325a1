; Installer of the Varnel FTP job client. Built by scripts/dist.sh:
;   makensis -DVERSION=4.25 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> varnel.nsi
; Installs into Program Files\Varnel with Start-menu shortcuts (program, user
; guide, uninstaller) and an uninstaller registered in Add/Remove Programs.
; The settings file (jobcomm.ini in the Windows folder, where the other
; programs of an installation read it) and the log (varnel.log beside the
; program) are created when missing and made writable for the built-in Users
; group, so that the program works for users without administrator rights.
; The uninstaller removes only what was installed: those two files stay, and
; with the log the folder.

Unicode false
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION not defined"
!endif
!ifndef STAGE
  !error "STAGE not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "varnel-${VERSION}-setup.exe"
!endif

!define PRODUCT    "Varnel FTP"
!define COMPANY    "Varnel"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
!define APP_KEY    "Software\Varnel\Varnel FTP"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Varnel"
InstallDirRegKey HKLM "${APP_KEY}" "InstallDir"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
Icon "${STAGE}\varnel.ico"
UninstallIcon "${STAGE}\varnel.ico"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 Varnel"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The built-in Users group by its well-known SID: its name differs by language.
!define USERS_SID "*S-1-5-32-545"

; Creates FILE when it is missing (an existing one keeps its content) and
; gives the Users group modify rights on it, on this file only.
!macro UserWritableFile FILE
  IfFileExists "${FILE}" +3
    FileOpen $0 "${FILE}" a
    FileClose $0
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${FILE}" /grant ${USERS_SID}:(M)'
  Pop $0
  StrCmp $0 "0" +2
    MessageBox MB_OK|MB_ICONEXCLAMATION "Users could not be given the right to write ${FILE} (icacls: $0). Give it by hand: icacls $\"${FILE}$\" /grant ${USERS_SID}:(M)" /SD IDOK
!macroend

Section "Program" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\varnel.exe"
  File "${STAGE}\langftp.dll"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\USER_GUIDE.html"
  SetOutPath "$INSTDIR\images"
  File "${STAGE}\images\*.png"
  SetOutPath "$INSTDIR"

  !insertmacro UserWritableFile "$WINDIR\jobcomm.ini"
  !insertmacro UserWritableFile "$INSTDIR\varnel.log"

  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Varnel"
  CreateShortCut "$SMPROGRAMS\Varnel\Varnel FTP.lnk" "$INSTDIR\varnel.exe" "" "$INSTDIR\varnel.exe" 0
  CreateShortCut "$SMPROGRAMS\Varnel\User guide.lnk" "$INSTDIR\USER_GUIDE.html"
  CreateShortCut "$SMPROGRAMS\Varnel\Uninstall Varnel FTP.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\varnel.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Varnel\Varnel FTP.lnk"
  Delete "$SMPROGRAMS\Varnel\User guide.lnk"
  Delete "$SMPROGRAMS\Varnel\Uninstall Varnel FTP.lnk"
  RMDir "$SMPROGRAMS\Varnel"

  Delete "$INSTDIR\varnel.exe"
  Delete "$INSTDIR\langftp.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\USER_GUIDE.html"
  Delete "$INSTDIR\images\*.png"
  RMDir "$INSTDIR\images"
  Delete "$INSTDIR\uninstall.exe"
  ; jobcomm.ini and varnel.log stay, and with the log the folder (it goes
  ; only when the log was removed by hand).
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Varnel"
SectionEnd
