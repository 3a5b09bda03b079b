; The ТОРВИЛ installer: one 64-bit installer for Program Files, a Start-menu
; shortcut that starts the program in its own folder (where it reads its
; tables), an entry in "Apps & features", and an uninstaller that removes
; all of it. Built by packaging/windows/build_installer.sh:
;   makensis -DVERSION=1.2 -DSTAGE=<installed layout> -DFILES=<its list>
;            -DICON=<torvil.ico> -DOUTFILE=<setup.exe>
;            -DRUNNING_MARK=<the program's mutex name> torvil.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
ManifestSupportedOS Win10
; The same files give the same installer: no file times are stored.
SetDateSave off

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"

!define PRODUCT "ТОРВИЛ"
!define PUBLISHER "TORVIL developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TORVIL"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© 2026 ${PUBLISHER}. GNU GPL 3.0 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The installer runs with administrator rights, the program must not: it
; is started by the user's own Explorer, through the shortcut, which also
; gives it its folder to work in.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; What the installer puts into the program's folder, and so what the
; uninstaller takes away: every file of the stage, one
; `!insertmacro ${ACTION} "name"` a line in the macro FILES ACTION that
; packaging/windows/build_installer.sh writes from the stage into ${FILES}. The one
; list serves both, and keeps to what the ZIP holds.
!include "${FILES}"
!macro INSTALL_FILE NAME
  File "${STAGE}\${NAME}"
!macroend
!macro REMOVE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; Ends the installer or uninstaller at once. A refusing uninstaller that
; runs as its copy in the temporary folder takes that folder away as a
; finished removal does (below), so that a refusal leaves nothing behind.
!macro QUIT
  !ifdef __UNINSTALL__
    StrCmp "$EXEDIR" "$INSTDIR" +2
    RMDir /REBOOTOK "$EXEDIR"
  !endif
  Quit
!macroend

; Every running copy of the program holds a mutex of this name, in its own
; session (Local\) and seen from all (Global\). Nothing is replaced or
; removed while one exists: Windows keeps the file of a running program, and
; a half-removed folder could neither run nor be uninstalled. Whatever else
; holds the name can only make the installer refuse. Interactively the user
; may close the program and retry; silently the exit code says it (2).
!macro REFUSE_WHILE_RUNNING UN
Function ${UN}RefuseWhileRunning
  retry:
  StrCpy $R0 0
  ${ForEach} $R1 0 1 + 1
    ${If} $R1 = 0
      StrCpy $R2 "Local\${RUNNING_MARK}"
    ${Else}
      StrCpy $R2 "Global\${RUNNING_MARK}"
    ${EndIf}
    ; SYNCHRONIZE, the least that an open asks for
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w R2) p .R3'
    ${If} $R3 P<> 0
      System::Call 'kernel32::CloseHandle(p R3)'
      StrCpy $R0 1
    ${EndIf}
  ${Next}
  ${If} $R0 = 1
    ${If} ${Silent}
      SetErrorLevel 2
      !insertmacro QUIT
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "ТОРВИЛ запущен. Закройте все окна ТОРВИЛ и нажмите «Повторить».$\r$\n$\r$\n«Отмена» завершает работу, ничего не меняя." \
      IDRETRY retry
    SetErrorLevel 1
    !insertmacro QUIT
  ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

Function .onInit
  Call RefuseOldWindows
  Call RefuseWhileRunning
FunctionEnd

Function un.onInit
  Call un.RefuseWhileRunning
FunctionEnd

Function RunAsUser
  SetShellVarContext all
  Exec '"$WINDIR\explorer.exe" "${SHORTCUT}"'
FunctionEnd

; An earlier version is removed first, from where it was installed, so that
; an upgrade leaves no file of the old one behind. Its uninstaller runs in
; place (_?=) so that waiting for it waits for the removal itself.
; Versions before the mutex do not hold it: a program file that cannot be
; opened for writing is taken as running too. An uninstaller that fails
; leaves the earlier version to itself, and this installer stops.
!macro REMOVE_EARLIER
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ${If} ${FileExists} "$0\torvil.exe"
      ClearErrors
      FileOpen $1 "$0\torvil.exe" a
      ${If} ${Errors}
        !insertmacro REFUSE "ТОРВИЛ в папке $0 запущен или занят. Закройте его и запустите установку снова."
      ${EndIf}
      FileClose $1
    ${EndIf}
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 <> 0
      !insertmacro REFUSE "Прежнюю версию ТОРВИЛ в папке $0 не удалось удалить, она оставлена как была."
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
!macroend

; Stops with the reason, and exit code 2 when silent.
!macro REFUSE TEXT
  SetErrorLevel 2
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  !insertmacro QUIT
!macroend

; The program (Qt 6) runs on Windows 10 and 11 only: on an older Windows it
; would be installed and then fail at its start with the system's advice to
; reinstall it. So nothing is installed there, and the user is told why.
Function RefuseOldWindows
  ${IfNot} ${AtLeastWin10}
    !insertmacro REFUSE "Для ТОРВИЛ нужна Windows 10 или Windows 11: в этой версии Windows он не работает. Установка ничего не изменила."
  ${EndIf}
FunctionEnd


Section
  SetShellVarContext all
  SetRegView 64
  ; Only now, once the user has gone through every page: a cancelled
  ; installation leaves the earlier version as it was. The program may have
  ; been started while the pages were shown.
  Call RefuseWhileRunning
  !insertmacro REMOVE_EARLIER
  SetOutPath "$INSTDIR"
  !insertmacro FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut also keeps its target as a path in the ANSI code page, which
  ; cannot hold "ТОРВИЛ" outside a Cyrillic one, and some shells (Wine's)
  ; start that path. The short form of the path is plain ASCII wherever the
  ; file system makes short names; elsewhere it is the long path again. The
  ; working folder is the output folder set above, kept in Unicode, and the
  ; icon too.
  GetFullPathName /SHORT $1 "$INSTDIR\torvil.exe"
  StrCmp $1 "" 0 +2
  StrCpy $1 "$INSTDIR\torvil.exe"
  CreateShortcut "${SHORTCUT}" "$1" "" "$INSTDIR\torvil.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\torvil.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Call un.RefuseWhileRunning
  ; The program first: while it cannot be removed (a copy started since, or
  ; one of a version without the mutex), its tables and this uninstaller
  ; stay, and the folder still works.
  Delete "$INSTDIR\torvil.exe"
  ${If} ${FileExists} "$INSTDIR\torvil.exe"
    !insertmacro REFUSE "ТОРВИЛ запущен или занят, его файл не удаляется. Закройте ТОРВИЛ и удалите его снова."
  ${EndIf}
  !insertmacro FILES REMOVE_FILE
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Unless told to run in place, the uninstaller runs as a copy of itself in
  ; a folder of its own in the temporary folder, and leaves the copy to be
  ; deleted at the next start of Windows, but the folder before the copy,
  ; which fails. Asking again, after the copy, leaves nothing behind.
  StrCmp "$EXEDIR" "$INSTDIR" +2
  RMDir /REBOOTOK "$EXEDIR"
SectionEnd
