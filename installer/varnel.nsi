; Installer of the Varnel FTP job client. Built by scripts/dist.sh:
;   makensis -DVERSION=4.25 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> varnel.nsi
; Installs into Program Files\Varnel with a Start-menu shortcut and an
; uninstaller registered in Add/Remove Programs. The uninstaller removes only
; what was installed: the settings (jobcomm.ini in the Windows directory) and
; the log file varnel.log beside the program stay, and so does the folder
; while it still holds the log.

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

Section "Program" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\varnel.exe"
  File "${STAGE}\langftp.dll"
  File "${STAGE}\README.md"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\USER_GUIDE.md"
  SetOutPath "$INSTDIR\images"
  File /nonfatal "${STAGE}\images\*.png"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Varnel"
  CreateShortCut "$SMPROGRAMS\Varnel\Varnel FTP.lnk" "$INSTDIR\varnel.exe" "" "$INSTDIR\varnel.exe" 0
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
  Delete "$SMPROGRAMS\Varnel\Uninstall Varnel FTP.lnk"
  RMDir "$SMPROGRAMS\Varnel"

  Delete "$INSTDIR\varnel.exe"
  Delete "$INSTDIR\langftp.dll"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\USER_GUIDE.md"
  Delete "$INSTDIR\images\*.png"
  RMDir "$INSTDIR\images"
  Delete "$INSTDIR\uninstall.exe"
  ; varnel.log stays, and with it the folder; without a log the folder goes.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Varnel"
SectionEnd
