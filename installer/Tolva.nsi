; Tolva-setup.exe. The build passes ARCH (x86_64 or i686), VERSION, BIN (the installation image),
; SOURCE (this folder), ICON and OUTFILE; installer/CMakeLists.txt runs makensis.
;
; Switches: /S, and /silent (what the updater passes to a downloaded setup program), install
; without a window; /D=<folder> as the last switch picks the folder.

!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!endif

!define SETTINGS_KEY "Software\Ondrel\Tolva"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolva"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Tolva"
OutFile "${OUTFILE}"
!ifdef SIGN_COMMAND
  ; The uninstaller runs elevated too: signed before it is packed, and the setup program last.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif
InstallDir "${PROGRAM_FILES}\Tolva"
; An upgrade goes where the suite already is.
InstallDirRegKey HKLM "${SETTINGS_KEY}" "InstallDir"
RequestExecutionLevel admin
; System-aware, not per-monitor: the setup's pages are laid out once, at the scaling Windows
; started with, and would not follow a drag to another monitor. Windows then draws them sharp at
; that scaling and stretches them only on a monitor with another one.
ManifestDPIAware true
SetCompressor /SOLID lzma
; The build's file times would go into the setup program and make every build of the same source
; differ; installed files are dated when they are installed instead.
SetDateSave off
BrandingText "Tolva ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "CompanyName" "Ondrel"
VIAddVersionKey /LANG=1033 "ProductName" "Tolva"
VIAddVersionKey /LANG=1033 "FileDescription" "Tolva setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "InternalName" "Tolva-setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "Tolva-setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright © Ondrel. All rights reserved."

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include WinVer.nsh
!include x64.nsh
!include Win\WinError.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SOURCE}/art/wizard.bmp"
!define MUI_ABORTWARNING
!define MUI_LANGDLL_WINDOWTITLE "Tolva Setup"
!define MUI_LANGDLL_INFO "Please select a language."

!insertmacro MUI_PAGE_LICENSE "${SOURCE}/EULA.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION startNotifierAsUser
!define MUI_PAGE_CUSTOMFUNCTION_SHOW finishPictureForScaling
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is the language of a silent installation on a system whose own language is
; none of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Dutch"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_RESERVEFILE_LANGDLL
; The finish page's pictures for 150 % and 200 % (finishPictureForScaling).
ReserveFile "${SOURCE}/art/wizard150.bmp"
ReserveFile "${SOURCE}/art/wizard200.bmp"

!include "${SOURCE}/messages.nsh"

Var closedNotifier
Var deleteReminders

; The language choice is kept as DefaultLanguage, the base name of the suite's language file; the
; notifier's first run makes it the new user's language.

; $LANGUAGE -> $0
Function languageFileName
  ${Select} $LANGUAGE
    ${Case} ${LANG_GERMAN}
      StrCpy $0 "German"
    ${Case} ${LANG_SPANISH}
      StrCpy $0 "Spanish"
    ${Case} ${LANG_FRENCH}
      StrCpy $0 "French"
    ${Case} ${LANG_ITALIAN}
      StrCpy $0 "Italian"
    ${Case} ${LANG_DUTCH}
      StrCpy $0 "Dutch"
    ${Case} ${LANG_PORTUGUESEBR}
      StrCpy $0 "BrazilianPortuguese"
    ${CaseElse}
      StrCpy $0 "English"
  ${EndSelect}
FunctionEnd

; The installed DefaultLanguage, when there is one, becomes $LANGUAGE: the setup program offers it
; again (and a silent one keeps it), the uninstaller speaks it.
!macro LANGUAGE_FROM_SETTINGS un
  Function ${un}languageFromSettings
    ReadRegStr $0 HKLM "${SETTINGS_KEY}" "DefaultLanguage"
    ; LogicLib's == ignores case, as every reader of DefaultLanguage does.
    ${If} $0 == "German"
      StrCpy $LANGUAGE ${LANG_GERMAN}
    ${ElseIf} $0 == "English"
      StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${ElseIf} $0 == "Spanish"
      StrCpy $LANGUAGE ${LANG_SPANISH}
    ${ElseIf} $0 == "French"
      StrCpy $LANGUAGE ${LANG_FRENCH}
    ${ElseIf} $0 == "Italian"
      StrCpy $LANGUAGE ${LANG_ITALIAN}
    ${ElseIf} $0 == "Dutch"
      StrCpy $LANGUAGE ${LANG_DUTCH}
    ${ElseIf} $0 == "BrazilianPortuguese"
      StrCpy $LANGUAGE ${LANG_PORTUGUESEBR}
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro LANGUAGE_FROM_SETTINGS ""
!insertmacro LANGUAGE_FROM_SETTINGS "un."

; Ends the running notifier the way its own Exit command does, and waits until the process is
; gone so that its files can be replaced or deleted. It is found by its hidden window (class
; "WindowsApp", title "Tolva"); one that does not go within five seconds, or that holds its
; mutex "Tolva SysTray" without a window (it is still asking its first-run questions), is ended
; by force. Sets $closedNotifier to 1 when there was one.
!macro CLOSE_NOTIFIER un
  Function ${un}closeNotifier
    Push $0
    Push $1
    Push $2
    Push $3
    ${For} $3 1 10
      FindWindow $0 "WindowsApp" "Tolva"
      ${If} $0 == 0
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Tolva SysTray") p .r1'
        ${If} $1 P= 0
          ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r1)'
        StrCpy $closedNotifier 1
        ; A notifier that has just started needs a moment for its window.
        ${If} $3 < 4
          Sleep 500
          ${Continue}
        ${EndIf}
        DetailPrint "Tolva.exe: end by force"
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM Tolva.exe'
        Pop $1
        Sleep 1000
        ${Continue}
      ${EndIf}
      StrCpy $closedNotifier 1
      System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
      ; SYNCHRONIZE | PROCESS_TERMINATE
      System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r1) p .r2'
      ; The tray menu's Exit command.
      System::Call 'user32::PostMessageW(p r0, i ${WM_COMMAND}, p 5, p 0)'
      ${If} $2 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i .r1'
        ${If} $1 <> 0
          DetailPrint "Tolva.exe: end by force"
          System::Call 'kernel32::TerminateProcess(p r2, i 1)'
          System::Call 'kernel32::WaitForSingleObject(p r2, i 5000)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r2)'
      ${Else}
        Sleep 1000
      ${EndIf}
    ${Next}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro CLOSE_NOTIFIER ""
!insertmacro CLOSE_NOTIFIER "un."

; The updater starts a downloaded setup program and then ends; its files can be replaced only
; once it has gone. Its mutexes are machine-wide and made by an administrator, so one may refuse to
; be opened: "access denied" means it is there all the same, and only "not found" means gone. They
; are asked after, never waited on: a wait that got one would leave this program owning it.
; $1 <- 1 while the named mutex exists, else 0 (uses $0).
!macro UPDATER_MUTEX_PRESENT name
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${name}") p .r0 ?e'
  Pop $1
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $1 1
  ${ElseIf} $1 = ${ERROR_FILE_NOT_FOUND}
    StrCpy $1 0
  ${Else}
    StrCpy $1 1
  ${EndIf}
!macroend

Function waitForUpdater
  Push $0
  Push $1
  Push $2
  ; At most 30 seconds: an updater that hangs must not keep the suite from being repaired.
  ${For} $2 1 120
    !insertmacro UPDATER_MUTEX_PRESENT "Global\Tolva Updater Main"
    ${If} $1 = 0
      !insertmacro UPDATER_MUTEX_PRESENT "Global\Tolva Updater Install"
    ${EndIf}
    ${If} $1 = 0
      ${Break}
    ${EndIf}
    ${If} $2 = 1
      DetailPrint "Waiting for TolvaUpdater.exe"
    ${EndIf}
    Sleep 250
  ${Next}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $0 <- the folder $0 names as the file system has it: links followed, short names long, in the
; \\?\ form; empty when it cannot be opened.
Function finalPath
  Push $1
  Push $2
  ; FILE_READ_ATTRIBUTES, any sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS (a folder)
  System::Call 'kernel32::CreateFileW(w r0, i 0x80, i 7, p 0, i 3, i 0x02000000, p 0) p .r1'
  StrCpy $0 ""
  ${If} $1 P<> -1
    System::Call 'kernel32::GetFinalPathNameByHandleW(p r1, w .r0, i ${NSIS_MAX_STRLEN}, i 0) i .r2'
    ${If} $2 = 0
    ${OrIf} $2 >= ${NSIS_MAX_STRLEN}
      StrCpy $0 ""
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $1 <- 1 when the folder whose final path is $3 is the Program Files folder $0 or lies below it
; (uses $0 and $2).
!macro BELOW_FOLDER folder
  StrCpy $0 "${folder}"
  Call finalPath
  ${If} $0 != ""
    StrLen $1 $0
    ; LogicLib's == ignores case, as the file system does.
    StrCpy $2 $3 $1
    ${If} $2 == $0
      StrCpy $2 $3 1 $1
      ${If} $2 == ""
      ${OrIf} $2 == "\"
        StrCpy $1 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $1 != 1
    StrCpy $1 0
  ${EndIf}
!macroend

; $0 <- 1 when the existing folder $INSTDIR is a Program Files folder or lies below one. Both are
; asked of either setup program: each has the ACL this program would otherwise give.
Function isUnderProgramFiles
  Push $1
  Push $2
  Push $3
  StrCpy $0 "$INSTDIR"
  Call finalPath
  StrCpy $3 $0
  StrCpy $1 0
  ${If} $3 != ""
    !insertmacro BELOW_FOLDER "$PROGRAMFILES"
    ${If} $1 = 0
      !insertmacro BELOW_FOLDER "$PROGRAMFILES64"
    ${EndIf}
  ${EndIf}
  StrCpy $0 $1
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; The elevated updater loads update.dll from the installation folder, so no normal program of the
; user may change anything in it. Program Files sees to that; a folder elsewhere would keep what its
; parent or its maker allowed, and is given what Program Files has instead: owned by the
; administrators, who with SYSTEM may change it, and read and run by users, none of it inherited
; from the parent. The owner matters as much as the list: an owner may always rewrite the list.
; Called once the folder exists and before anything is written into it; a folder that cannot be
; made safe is not installed into.
Function protectInstallFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Call isUnderProgramFiles
  ${If} $0 = 0
    StrCpy $4 -1
    StrCpy $0 "$INSTDIR"
    Call finalPath
    ; A drive's root would take every folder on the drive with it.
    StrCpy $2 $0 "" -2
    ${If} $0 == ""
    ${OrIf} $2 == ":\"
      StrCpy $4 "refused"
    ${Else}
      ; SDDL_REVISION_1; FA full control, 0x1200a9 read and execute
      System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", i 1, *p .r1, p 0) i .r0 ?e'
      Pop $4
      ${If} $0 = 0
      ${AndIf} $4 = 0
        StrCpy $4 -1
      ${ElseIf} $0 <> 0
        System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r2, *i .r0)'
        System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r0, *p .r3, *i .r0)'
        ; SE_FILE_OBJECT; OWNER | DACL | PROTECTED_DACL_SECURITY_INFORMATION. It also hands the
        ; inherited part on to whatever an earlier installation left in the folder.
        System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r2, p 0, p r3, p 0) i .r4'
        System::Call 'kernel32::LocalFree(p r1)'
      ${EndIf}
    ${EndIf}
    ${If} $4 != 0
      DetailPrint "Could not restrict who may change $INSTDIR (error $4)."
      SetErrorLevel 2
      MessageBox MB_OK|MB_ICONSTOP "$(FolderNotProtected)" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The notifier runs the commands of the user's reminders, which live where any program of the
; user can write them: started with this program's elevated token, it would run them as an
; administrator. It is started with the token of the signed-in user's shell instead, the one the
; user's own programs have. The shell is found by its shell window, else by its taskbar (Wine's
; sets no shell window). Without either (a silent installation from a service, say) it is not
; started at all: its Run value starts it at the next sign-in. The Finish page's run box and a
; silent upgrade both start it here.
; STARTUPINFOW: its size, then the rest of it, zero.
!if "${ARCH}" == "x86_64"
  !define STARTUPINFO "i 104, &i100"
!else
  !define STARTUPINFO "i 68, &i64"
!endif
Function startNotifierAsUser
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $R0
  StrCpy $5 ""
  System::Call 'user32::GetShellWindow() p .r0'
  ${If} $0 P= 0
    FindWindow $0 "Shell_TrayWnd"
  ${EndIf}
  ${If} $0 P= 0
    StrCpy $5 "no desktop"
  ${Else}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .r2 ?e'
    Pop $5
    ${If} $2 P<> 0
      StrCpy $3 0
      StrCpy $4 0
      ; TOKEN_DUPLICATE
      System::Call 'advapi32::OpenProcessToken(p r2, i 0x2, *p .r3) i .r0 ?e'
      Pop $5
      ${If} $0 <> 0
        ; QUERY | DUPLICATE | ASSIGN_PRIMARY | ADJUST_DEFAULT | ADJUST_SESSIONID;
        ; SecurityImpersonation, TokenPrimary
        System::Call 'advapi32::DuplicateTokenEx(p r3, i 0x18B, p 0, i 2, i 1, *p .r4) i .r0 ?e'
        Pop $5
        ${If} $0 <> 0
          System::Call '*(${STARTUPINFO}) p .r1'
          ; PROCESS_INFORMATION
          System::Call '*(p, p, i, i) p .r6'
          StrCpy $0 "$INSTDIR\Tolva.exe"
          StrCpy $R0 '"$0"'
          System::Call 'advapi32::CreateProcessWithTokenW(p r4, i 0, w r0, w R0, i 0, p 0, w "$INSTDIR", p r1, p r6) i .r0 ?e'
          Pop $5
          ${If} $0 <> 0
            StrCpy $5 ""
            System::Call '*$6(p .r0, p .r2)'
            System::Call 'kernel32::CloseHandle(p r0)'
            System::Call 'kernel32::CloseHandle(p r2)'
          ${EndIf}
          System::Free $6
          System::Free $1
          System::Call 'kernel32::CloseHandle(p r4)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r3)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
  ${If} $5 == ""
    DetailPrint "Tolva.exe started as the signed-in user."
  ${ElseIf} $5 == "no desktop"
    DetailPrint "Tolva.exe not started: no signed-in user's desktop; it starts at the next sign-in."
  ${Else}
    DetailPrint "Tolva.exe not started (error $5); it starts at the next sign-in."
  ${EndIf}
  Pop $R0
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The finish page's picture is drawn for 100 %, 150 % and 200 %: the page shows the frame drawn
; for the screen's scaling, or the next larger one reduced to fit, never the 100 % one blown up.
Function finishPictureForScaling
  Push $0
  Push $1
  System::Call 'user32::GetDC(p0)p.r1'
  System::Call 'gdi32::GetDeviceCaps(pr1,i90)i.r0' ; LOGPIXELSY
  System::Call 'user32::ReleaseDC(p0,pr1)'
  ${If} $0 > 144
    File "/oname=$PLUGINSDIR\wizard-scaled.bmp" "${SOURCE}/art/wizard200.bmp"
  ${ElseIf} $0 > 96
    File "/oname=$PLUGINSDIR\wizard-scaled.bmp" "${SOURCE}/art/wizard150.bmp"
  ${EndIf}
  ${If} $0 > 96
    ${NSD_FreeImage} $mui.FinishPage.Image.Bitmap
    ${NSD_SetStretchedImage} $mui.FinishPage.Image "$PLUGINSDIR\wizard-scaled.bmp" $mui.FinishPage.Image.Bitmap
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/silent" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
  ${IfNot} ${AtLeastWin7}
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsWindows7)" /SD IDOK
    Abort
  ${EndIf}
  !if "${ARCH}" == "x86_64"
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "$(Needs64Bit)" /SD IDOK
      Abort
    ${EndIf}
  !endif
  StrCpy $closedNotifier 0
  Call languageFromSettings
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Section "Tolva"
  SetShellVarContext all
  Call waitForUpdater
  Call closeNotifier

  CreateDirectory "$INSTDIR"
  Call protectInstallFolder
  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  File "${BIN}/Tolva.exe"
  File "${BIN}/manager.exe"
  File "${BIN}/reminders.dll"
  File "${BIN}/TolvaUpdater.exe"
  File "${BIN}/update.dll"
  File "${BIN}/Datemark.exe"
  File "/oname=EULA.txt" "${SOURCE}/EULA.txt"
  !if /FileExists "${BIN}/Tolva.chm"
    File "${BIN}/Tolva.chm"
  !endif
  SetOutPath "$INSTDIR\lang"
  File "${BIN}/lang/*.lng"
  SetOutPath "$INSTDIR"
  ; A file that could not be written (held open by some program, and ignored when asked, or
  ; silently) leaves a mixed installation: whoever started a silent setup must learn of it.
  ${If} ${Errors}
    SetErrorLevel 2
    DetailPrint "Some files could not be replaced."
  ${EndIf}
  ; A journal left by an update that never finished would put the old files back over these.
  RMDir /r "$INSTDIR\~update-backup"
  ; What a half-done update had fetched belongs to another release.
  RMDir /r "$INSTDIR\~update-work"

  ; The machine-wide settings only; the user's reminders and settings (HKCU) are left as they are.
  Call languageFileName
  WriteRegStr HKLM "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${SETTINGS_KEY}" "DefaultLanguage" "$0"
  WriteRegStr HKLM "${SETTINGS_KEY}" "CurrentVersion" "${VERSION}"
  ; The Group Policy templates, where the Group Policy editor of this PC finds them. The Windows
  ; folder's PolicyDefinitions is not redirected for a 32-bit program, so both setup programs
  ; reach the one folder; language folders Windows lacks are made, and harmless.
  CreateDirectory "$WINDIR\PolicyDefinitions"
  File "/oname=$WINDIR\PolicyDefinitions\Tolva.admx" "${SOURCE}/policy/Tolva.admx"
  CreateDirectory "$WINDIR\PolicyDefinitions\en-US"
  File "/oname=$WINDIR\PolicyDefinitions\en-US\Tolva.adml" "${SOURCE}/policy/en-US/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\de-DE"
  File "/oname=$WINDIR\PolicyDefinitions\de-DE\Tolva.adml" "${SOURCE}/policy/de-DE/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\fr-FR"
  File "/oname=$WINDIR\PolicyDefinitions\fr-FR\Tolva.adml" "${SOURCE}/policy/fr-FR/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\es-ES"
  File "/oname=$WINDIR\PolicyDefinitions\es-ES\Tolva.adml" "${SOURCE}/policy/es-ES/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\it-IT"
  File "/oname=$WINDIR\PolicyDefinitions\it-IT\Tolva.adml" "${SOURCE}/policy/it-IT/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\nl-NL"
  File "/oname=$WINDIR\PolicyDefinitions\nl-NL\Tolva.adml" "${SOURCE}/policy/nl-NL/Tolva.adml"
  CreateDirectory "$WINDIR\PolicyDefinitions\pt-BR"
  File "/oname=$WINDIR\PolicyDefinitions\pt-BR\Tolva.adml" "${SOURCE}/policy/pt-BR/Tolva.adml"
  ; Starts the notifier at every sign-in only for a policy that forces it on (the notifier ends at
  ; once otherwise); the user's own choice stays the per-user Run value.
  WriteRegStr HKLM "${RUN_KEY}" "Tolva" '"$INSTDIR\Tolva.exe" /policystart'
  ; Stamps LastUpdate: a fresh installation is up to date.
  ExecWait '"$INSTDIR\Datemark.exe"'

  ; Shortcut names may differ from one installation's language to the next.
  Delete "$SMPROGRAMS\Tolva\*.lnk"
  CreateDirectory "$SMPROGRAMS\Tolva"
  CreateShortCut "$SMPROGRAMS\Tolva\Tolva.lnk" "$INSTDIR\Tolva.exe"
  CreateShortCut "$SMPROGRAMS\Tolva\Tolva Manager.lnk" "$INSTDIR\manager.exe"
  !if /FileExists "${BIN}/Tolva.chm"
    CreateShortCut "$SMPROGRAMS\Tolva\$(HelpShortcut).lnk" "$INSTDIR\Tolva.chm"
  !endif

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tolva"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ondrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tolva.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1

  ; Interactively the finish page offers the start; a silent upgrade puts back what it closed.
  ${If} ${Silent}
  ${AndIf} $closedNotifier == 1
    Call startNotifierAsUser
  ${EndIf}
SectionEnd

Function un.onInit
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
  StrCpy $closedNotifier 0
  Call un.languageFromSettings
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Asked first, so that the rest runs without the user.
  StrCpy $deleteReminders 0
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(DeleteReminders)" /SD IDNO IDNO +2
    StrCpy $deleteReminders 1
  Call un.closeNotifier

  Delete "$INSTDIR\Tolva.exe"
  Delete "$INSTDIR\manager.exe"
  Delete "$INSTDIR\reminders.dll"
  Delete "$INSTDIR\TolvaUpdater.exe"
  Delete "$INSTDIR\update.dll"
  Delete "$INSTDIR\Datemark.exe"
  Delete "$INSTDIR\EULA.txt"
  Delete "$INSTDIR\Tolva.chm"
  Delete "$INSTDIR\lang\*.lng"
  RMDir "$INSTDIR\lang"
  ; What the updater leaves in the installation folder.
  Delete "$INSTDIR\update.log"
  RMDir /r "$INSTDIR\~update-backup"
  RMDir /r "$INSTDIR\~update-work"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the folder may hold files of the user's.
  RMDir "$INSTDIR"

  RMDir /r "$SMPROGRAMS\Tolva"

  Delete "$WINDIR\PolicyDefinitions\Tolva.admx"
  Delete "$WINDIR\PolicyDefinitions\en-US\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\de-DE\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\fr-FR\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\es-ES\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\it-IT\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\nl-NL\Tolva.adml"
  Delete "$WINDIR\PolicyDefinitions\pt-BR\Tolva.adml"
  DeleteRegValue HKLM "${RUN_KEY}" "Tolva"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Ondrel"
  DeleteRegValue HKCU "${RUN_KEY}" "Tolva"
  DeleteRegKey HKCU "Software\Classes\TolvaReminders"
  ; .tlm may have been given to another program since; only our own claim on it goes.
  ReadRegStr $0 HKCU "Software\Classes\.tlm" ""
  ${If} $0 == "TolvaReminders"
    DeleteRegValue HKCU "Software\Classes\.tlm" ""
    DeleteRegKey /ifempty HKCU "Software\Classes\.tlm"
  ${EndIf}

  ${If} $deleteReminders == 1
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Ondrel"
  ${EndIf}

  ; Last, so that whoever waits for the entry to go knows the rest has gone before it.
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
