; The TALVIN2 setup program: installs the kit (both widths of the library,
; the tool, the paper terminal, headers, bindings, documents), puts the tool
; on PATH if asked, and puts the expert and its bridge DLL into the
; MetaTrader 4 data folders chosen. install.log in the kit's folder lists
; every file and folder it wrote, in the kit and in the terminals' folders;
; the uninstaller removes what that list names and nothing else.
;
; NSIS rather than an MSI from wixl: wixl builds plain WiX packages without
; custom actions, and this setup has to run code on the user's machine (find
; the terminals' data folders by their origin.txt, see whether a terminal
; holds talvin-bridge.dll loaded, keep PATH whole); NSIS scripts that in one
; self-contained program that needs no administrator for a per-user install.
;
; Made by scripts/package.sh with Debian's makensis:
;   makensis -DVERSION=2.0.0 -DKIT_LIST=files.nsh -DOUTFILE=setup.exe talvin2.nsi
;
; Command line (all optional; /S runs without a window):
;   /S                  silent
;   /ALLUSERS           for all users (Program Files; needs an administrator)
;   /CURRENTUSER        for this user only (the default)
;   /PATH               put the kit's win32 folder (the tool) on PATH
;   /TERMINALS=D1;D2    data folders (each holding MQL4) to put the expert into;
;                       /TERMINALS=found takes every one found
;   /SUMMARY=FILE       where the summary goes besides the details view
;                       (default %TEMP%\talvin2-setup-summary.txt)
;   /D=DIR              the kit's folder (last, unquoted)
; Exit code: 0 done, 2 done but a terminal's folder was skipped, 1 failed.

Unicode true
; No copyright line in the version resource: none is claimed.
!pragma warning disable 9100
SetCompressor /SOLID lzma
!ifndef VERSION
  !error "VERSION not given (-DVERSION=...)"
!endif
!ifndef KIT_LIST
  !error "KIT_LIST not given (-DKIT_LIST=...)"
!endif
!ifndef OUTFILE
  !define OUTFILE "talvin2-${VERSION}-setup.exe"
!endif

!define PRODUCT "TALVIN2"
!define REG_KEY "Software\TALVIN2"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TALVIN2"
!define ENV_USER "Environment"
!define ENV_MACHINE "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define EXPERT "MQL4\Experts\TalvinBridge.mq4"
!define BRIDGE "MQL4\Libraries\talvin-bridge.dll"
!define MAX_FOUND 12

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Administrators are asked to elevate, so that "all users" can be chosen;
; anybody else installs for themselves.
RequestExecutionLevel highest
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "OriginalFilename" "talvin2-${VERSION}-setup.exe"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include TextFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

Var AllUsers        ; 1: for all users
Var WantPath        ; 1: put win32 (the tool) on PATH
Var Admin           ; 1: may install for all users
Var Log             ; handle of the new install.log
Var Summary         ; handle of the summary file
Var SummaryFile
Var Skipped         ; 1: some terminal folder was skipped
Var Failed          ; 1: the kit itself could not be installed
Var Chosen          ; the data folders to serve, ";"-separated
Var OldLog          ; the previous install.log, copied aside
Var FoundCount
Var Dlg
Var RadioMe
Var RadioAll
Var CheckPath
Var PortableText
Var Found0
Var Found1
Var Found2
Var Found3
Var Found4
Var Found5
Var Found6
Var Found7
Var Found8
Var Found9
Var Found10
Var Found11

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TEXT "The details of the previous page list what was written where; the same summary is in $SummaryFile."
!insertmacro MUI_PAGE_WELCOME
Page custom OptionsPage OptionsLeave
!insertmacro MUI_PAGE_DIRECTORY
Page custom TerminalsPage TerminalsLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------- helpers

; Say: one line into the details view and the summary file.
!macro SayMacro text
  DetailPrint "${text}"
  ${If} $Summary != ""
    FileWriteUTF16LE $Summary "${text}$\r$\n"
  ${EndIf}
!macroend
!define Say "!insertmacro SayMacro"

!macro LogLine kind path
  FileWriteUTF16LE $Log "${kind} ${path}$\r$\n"
!macroend

; The kit's folders and files (KIT_LIST, made by scripts/package.py).
!macro KitFolder dir
  CreateDirectory "$INSTDIR\${dir}"
  !insertmacro LogLine D "$INSTDIR\${dir}"
!macroend
!macro KitFile path source
  ClearErrors
  File "/oname=$INSTDIR\${path}" "${source}"
  ${If} ${Errors}
    ${Say} "could not write $INSTDIR\${path}"
    StrCpy $Failed 1
  ${Else}
    !insertmacro LogLine F "$INSTDIR\${path}"
  ${EndIf}
!macroend

; Nth: $R0 a ";"-separated list, $R1 a number from 1 -> $R2 that element;
; the error flag when there is none.
; PathWithout: $0 a PATH, $1 an element -> $2 the PATH without it.
!macro ListFunctions un
Function ${un}Nth
  ${If} $R0 == ""
    StrCpy $R2 ""
    SetErrors
    Return
  ${EndIf}
  ClearErrors
  ${WordFind} "$R0" ";" "E+$R1" $R2
  ${If} ${Errors}
    ; 1: no ";" at all, so the list is its one element.
    ${If} $R2 == 1
    ${AndIf} $R1 == 1
      StrCpy $R2 $R0
    ${Else}
      StrCpy $R2 ""
      SetErrors
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${un}PathWithout
  Push $R0
  Push $R1
  Push $R2
  StrCpy $2 ""
  StrCpy $R0 $0
  StrCpy $R1 1
  ${Do}
    Call ${un}Nth
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${If} $R2 != $1
    ${AndIf} $R2 != ""
      ${If} $2 == ""
        StrCpy $2 "$R2"
      ${Else}
        StrCpy $2 "$2;$R2"
      ${EndIf}
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro ListFunctions ""
!insertmacro ListFunctions "un."

; $0 = data folder -> $1 = the terminal that uses it, as its origin.txt
; names it (a portable terminal's data folder is its own folder).
!macro TerminalNameFunction un
Function ${un}TerminalName
  Push $2
  Push $3
  StrCpy $1 ""
  ClearErrors
  FileOpen $2 "$0\origin.txt" r
  ${IfNot} ${Errors}
    FileReadWord $2 $3
    ${If} $3 = 0xFEFF
      FileReadUTF16LE $2 $1
    ${Else}
      FileSeek $2 0 SET
      FileRead $2 $1
    ${EndIf}
    FileClose $2
    ; The first line only, without its line end.
    ${WordFind} "$1" "$\r" "+1" $1
    ${WordFind} "$1" "$\n" "+1" $1
  ${EndIf}
  ${If} $1 == ""
    StrCpy $1 "$0"
  ${EndIf}
  Pop $3
  Pop $2
FunctionEnd
!macroend
!insertmacro TerminalNameFunction ""

; ------------------------------------------------------------ the options

; $R0 an option with its "=" (/TERMINALS=) -> $R1 its value, the error flag
; when not given. Both /TERMINALS="A B;C" and "/TERMINALS=A B;C" (as a
; program that quotes each argument passes it) are understood.
!macro OptionFunction un
Function ${un}Option
  Push $R2
  Push $R3
  StrCpy $R3 1
  ${GetParameters} $R2
  ClearErrors
  ${GetOptions} $R2 $R0 $R1
  ${If} ${Errors}
    ClearErrors
    ${WordFind} $R2 '"$R0' "E+1}" $R1
    ${If} ${Errors}
      StrCpy $R1 ""
      StrCpy $R3 0
    ${Else}
      ${WordFind} $R1 '"' "+1" $R1
    ${EndIf}
  ${EndIf}
  ; IfErrors clears the flag: it is set again for the caller at the end.
  ${If} $R3 == 0
    Pop $R3
    Pop $R2
    SetErrors
  ${Else}
    Pop $R3
    Pop $R2
    ClearErrors
  ${EndIf}
FunctionEnd
!macroend
!insertmacro OptionFunction ""
!insertmacro OptionFunction "un."

Function .onInit
  StrCpy $AllUsers 0
  StrCpy $WantPath 0
  StrCpy $Skipped 0
  StrCpy $Failed 0
  StrCpy $Chosen ""
  UserInfo::GetAccountType
  Pop $0
  StrCpy $Admin 0
  ${If} $0 == "Admin"
    StrCpy $Admin 1
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    StrCpy $WantPath 1
  ${EndIf}
  StrCpy $R0 "/TERMINALS="
  Call Option
  ${IfNot} ${Errors}
    StrCpy $Chosen $R1
  ${EndIf}
  StrCpy $SummaryFile "$TEMP\talvin2-setup-summary.txt"
  StrCpy $R0 "/SUMMARY="
  Call Option
  ${IfNot} ${Errors}
    StrCpy $SummaryFile $R1
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${Else}
    ; An install for all users is upgraded as one.
    ReadRegStr $R1 HKLM "${REG_KEY}" "InstallDir"
    ${If} $R1 != ""
      StrCpy $AllUsers 1
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers == 1
  ${AndIf} $Admin != 1
    MessageBox MB_OK|MB_ICONSTOP "Installing for all users needs an administrator; run the setup as one, or for yourself only (/CURRENTUSER)." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  Call ApplyMode
  ; /D= (in $INSTDIR already) wins; then the folder of an earlier install.
  ; A /D= folder that NSIS refused (a file in its way) stays the one asked
  ; for, so that the install fails there and says so rather than going
  ; elsewhere.
  ${If} $INSTDIR == ""
    ; $CMDLINE has lost the /D= part: Windows' own copy still has it.
    System::Call 'kernel32::GetCommandLineW() w .r1'
    ClearErrors
    ${WordFind} "$1" " /D=" "E+1}" $R1
    ${IfNot} ${Errors}
      StrCpy $INSTDIR $R1
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      ReadRegStr $INSTDIR HKLM "${REG_KEY}" "InstallDir"
    ${Else}
      ReadRegStr $INSTDIR HKCU "${REG_KEY}" "InstallDir"
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    Call DefaultDir
  ${EndIf}
FunctionEnd

Function ApplyMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Function DefaultDir
  ${If} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

Function OptionsPage
  !insertmacro MUI_HEADER_TEXT "Options" "For whom, and whether the tool goes on PATH"
  nsDialogs::Create 1018
  Pop $Dlg
  ${NSD_CreateRadioButton} 0 0 100% 12u "Only for me (no administrator needed)"
  Pop $RadioMe
  ${NSD_CreateRadioButton} 0 16u 100% 12u "For all users of this computer"
  Pop $RadioAll
  ${If} $Admin != 1
    EnableWindow $RadioAll 0
  ${EndIf}
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  ${NSD_CreateCheckBox} 0 44u 100% 12u "Put talvin.exe on PATH (the kit's win32 folder)"
  Pop $CheckPath
  ${If} $WantPath == 1
    ${NSD_Check} $CheckPath
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function OptionsLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    ${If} $AllUsers != 1
      StrCpy $AllUsers 1
      Call ApplyMode
      Call DefaultDir
    ${EndIf}
  ${ElseIf} $AllUsers == 1
    StrCpy $AllUsers 0
    Call ApplyMode
    Call DefaultDir
  ${EndIf}
  ${NSD_GetState} $CheckPath $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $WantPath 1
  ${Else}
    StrCpy $WantPath 0
  ${EndIf}
FunctionEnd

; ------------------------------------------------------- the data folders

; $R9 = ";"-separated data folders found under the user's application
; data folder: MetaQuotes\Terminal\<id>, each naming its terminal's install
; folder in origin.txt. Always the user's own, whoever the kit is for.
Function FindDataFolders
  Push $0
  Push $1
  StrCpy $R9 ""
  StrCpy $FoundCount 0
  SetShellVarContext current
  FindFirst $0 $1 "$APPDATA\MetaQuotes\Terminal\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIf} ${FileExists} "$APPDATA\MetaQuotes\Terminal\$1\origin.txt"
    ${AndIf} $FoundCount < ${MAX_FOUND}
      ${If} $R9 == ""
        StrCpy $R9 "$APPDATA\MetaQuotes\Terminal\$1"
      ${Else}
        StrCpy $R9 "$R9;$APPDATA\MetaQuotes\Terminal\$1"
      ${EndIf}
      IntOp $FoundCount $FoundCount + 1
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Call ApplyMode
  Pop $1
  Pop $0
FunctionEnd

Function TerminalsPage
  !insertmacro MUI_HEADER_TEXT "MetaTrader 4 terminals" "Where the expert TalvinBridge and talvin-bridge.dll go"
  Call FindDataFolders
  nsDialogs::Create 1018
  Pop $Dlg
  ${If} $FoundCount == 0
    ${NSD_CreateLabel} 0 0 100% 20u "No terminal's data folder was found under $APPDATA\MetaQuotes\Terminal."
    Pop $0
  ${Else}
    ${NSD_CreateLabel} 0 0 100% 12u "Terminals found (by install folder); the expert goes into each one ticked:"
    Pop $0
  ${EndIf}
  StrCpy $R8 0
  ${DoWhile} $R8 < $FoundCount
    IntOp $R7 $R8 + 1
    ${WordFind} "$R9" ";" "+$R7" $0
    Call TerminalName
    IntOp $R6 $R8 * 11
    IntOp $R6 $R6 + 14
    ${NSD_CreateCheckBox} 0 $R6u 100% 10u "$1"
    Pop $R5
    ${NSD_Check} $R5
    nsDialogs::SetUserData $R5 "$0"
    ${Select} $R8
      ${Case} 0
        StrCpy $Found0 $R5
      ${Case} 1
        StrCpy $Found1 $R5
      ${Case} 2
        StrCpy $Found2 $R5
      ${Case} 3
        StrCpy $Found3 $R5
      ${Case} 4
        StrCpy $Found4 $R5
      ${Case} 5
        StrCpy $Found5 $R5
      ${Case} 6
        StrCpy $Found6 $R5
      ${Case} 7
        StrCpy $Found7 $R5
      ${Case} 8
        StrCpy $Found8 $R5
      ${Case} 9
        StrCpy $Found9 $R5
      ${Case} 10
        StrCpy $Found10 $R5
      ${Case} 11
        StrCpy $Found11 $R5
    ${EndSelect}
    IntOp $R8 $R8 + 1
  ${Loop}
  ${NSD_CreateLabel} 0 110u 100% 10u "A terminal run with /portable keeps MQL4 in its own folder; name that folder here:"
  Pop $0
  ${NSD_CreateDirRequest} 0 122u 85% 12u ""
  Pop $PortableText
  ${NSD_CreateBrowseButton} 87% 122u 13% 12u "Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowsePortable
  nsDialogs::Show
FunctionEnd

Function BrowsePortable
  nsDialogs::SelectFolderDialog "The portable terminal's folder (the one holding MQL4)" ""
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $PortableText $0
  ${EndIf}
FunctionEnd

!macro TakeFound n
  ${If} ${n} < $FoundCount
    ${NSD_GetState} $Found${n} $0
    ${If} $0 == ${BST_CHECKED}
      nsDialogs::GetUserData $Found${n}
      Pop $1
      ${If} $Chosen == ""
        StrCpy $Chosen "$1"
      ${Else}
        StrCpy $Chosen "$Chosen;$1"
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

Function TerminalsLeave
  StrCpy $Chosen ""
  !insertmacro TakeFound 0
  !insertmacro TakeFound 1
  !insertmacro TakeFound 2
  !insertmacro TakeFound 3
  !insertmacro TakeFound 4
  !insertmacro TakeFound 5
  !insertmacro TakeFound 6
  !insertmacro TakeFound 7
  !insertmacro TakeFound 8
  !insertmacro TakeFound 9
  !insertmacro TakeFound 10
  !insertmacro TakeFound 11
  ${NSD_GetText} $PortableText $1
  ${If} $1 != ""
    ${If} $Chosen == ""
      StrCpy $Chosen "$1"
    ${Else}
      StrCpy $Chosen "$Chosen;$1"
    ${EndIf}
  ${EndIf}
FunctionEnd

; $0 = a data folder: puts the expert and the bridge DLL into it, or says
; why not and changes nothing there. A terminal running with the bridge
; loaded keeps talvin-bridge.dll open; then nothing in the folder is
; replaced until it can be (Retry), or it is skipped.
Function ServeTerminal
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Call TerminalName
  StrCpy $5 $1
  ${IfNot} ${FileExists} "$0\MQL4\*.*"
    ${Say} "$0: no MQL4 folder (is it a terminal's data folder?); skipped, nothing written"
    StrCpy $Skipped 1
    Goto done
  ${EndIf}
  ; Is talvin-bridge.dll free to replace? Opened for writing with no
  ; sharing: a loaded DLL refuses that.
  retry:
  ${If} ${FileExists} "$0\${BRIDGE}"
    System::Call 'kernel32::CreateFileW(w "$0\${BRIDGE}", i 0x40000000, i 0, i 0, i 3, i 0x80, i 0) i .r1 ?e'
    Pop $2
    ${If} $1 = -1
      ${If} $2 = 32
      ${OrIf} $2 = 33
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The terminal $5 has talvin-bridge.dll loaded.$\r$\nClose that terminal, then press Retry; Cancel leaves its folder as it is." /SD IDCANCEL IDRETRY retry
        ${Say} "$0: talvin-bridge.dll is in use: close the terminal $5 and run the setup again; nothing changed in this folder"
      ${Else}
        ${Say} "$0: talvin-bridge.dll cannot be opened for writing (Windows error $2); skipped, nothing changed"
      ${EndIf}
      StrCpy $Skipped 1
      Call KeepOldExpert
      Goto done
    ${EndIf}
    System::Call 'kernel32::CloseHandle(i r1)'
  ${EndIf}
  ; New copies beside the old ones first: a folder that cannot be written
  ; is found out before anything in it is replaced.
  StrCpy $3 ""
  ${IfNot} ${FileExists} "$0\MQL4\Experts\*.*"
    ClearErrors
    CreateDirectory "$0\MQL4\Experts"
    ${IfNot} ${Errors}
      StrCpy $3 "$0\MQL4\Experts"
    ${EndIf}
  ${EndIf}
  StrCpy $4 ""
  ${IfNot} ${FileExists} "$0\MQL4\Libraries\*.*"
    ClearErrors
    CreateDirectory "$0\MQL4\Libraries"
    ${IfNot} ${Errors}
      StrCpy $4 "$0\MQL4\Libraries"
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CopyFileW(w "$INSTDIR\${BRIDGE}", w "$0\${BRIDGE}.talvin-new", i 0) i .r1 ?e'
  Pop $2
  ${If} $1 = 0
    ${Say} "$0: cannot write into MQL4\Libraries (Windows error $2); skipped, nothing changed"
    Goto undo
  ${EndIf}
  System::Call 'kernel32::CopyFileW(w "$INSTDIR\${EXPERT}", w "$0\${EXPERT}.talvin-new", i 0) i .r1 ?e'
  Pop $2
  ${If} $1 = 0
    ${Say} "$0: cannot write into MQL4\Experts (Windows error $2); skipped, nothing changed"
    Goto undo
  ${EndIf}
  ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
  System::Call 'kernel32::MoveFileExW(w "$0\${BRIDGE}.talvin-new", w "$0\${BRIDGE}", i 9) i .r1 ?e'
  Pop $2
  ${If} $1 = 0
    ${Say} "$0: talvin-bridge.dll could not be replaced (Windows error $2): close the terminal $5 and run the setup again; nothing changed"
    Goto undo
  ${EndIf}
  System::Call 'kernel32::MoveFileExW(w "$0\${EXPERT}.talvin-new", w "$0\${EXPERT}", i 9) i .r1 ?e'
  Pop $2
  ${If} $1 = 0
    ${Say} "$0: TalvinBridge.mq4 could not be replaced (Windows error $2); the new talvin-bridge.dll is in place, run the setup again"
    Delete "$0\${EXPERT}.talvin-new"
    StrCpy $Skipped 1
    !insertmacro LogLine F "$0\${BRIDGE}"
    Call KeepOldExpert
    Goto done
  ${EndIf}
  ${If} $3 != ""
    !insertmacro LogLine D "$3"
  ${EndIf}
  ${If} $4 != ""
    !insertmacro LogLine D "$4"
  ${EndIf}
  !insertmacro LogLine F "$0\${EXPERT}"
  !insertmacro LogLine F "$0\${BRIDGE}"
  !insertmacro LogLine T "$0"
  ${Say} "$0 (terminal $5): wrote ${EXPERT} and ${BRIDGE}"
  Goto done
  undo:
  Delete "$0\${BRIDGE}.talvin-new"
  Delete "$0\${EXPERT}.talvin-new"
  ${If} $3 != ""
    RMDir "$3"
  ${EndIf}
  ${If} $4 != ""
    RMDir "$4"
  ${EndIf}
  StrCpy $Skipped 1
  Call KeepOldExpert
  done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; $0 = a data folder left as it was: what an earlier install put there
; stays in the new list, so that the uninstaller still removes it.
Function KeepOldExpert
  Push $1
  Push $2
  ${If} $OldLog != ""
    StrCpy $2 0
    FileOpen $1 $OldLog r
    ${Do}
      ClearErrors
      FileReadUTF16LE $1 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      ${TrimNewLines} "$R0" $R0
      ${If} $R0 == "F $0\${EXPERT}"
      ${OrIf} $R0 == "F $0\${BRIDGE}"
      ${OrIf} $R0 == "D $0\MQL4\Experts"
      ${OrIf} $R0 == "D $0\MQL4\Libraries"
        FileWriteUTF16LE $Log "$R0$\r$\n"
        StrCpy $2 1
      ${EndIf}
    ${Loop}
    FileClose $1
    ${If} $2 == 1
      !insertmacro LogLine T "$0"
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; ------------------------------------------------------------- installing

Section "TALVIN2"
  StrCpy $Summary ""
  ClearErrors
  FileOpen $Summary $SummaryFile w
  ${If} ${Errors}
    StrCpy $Summary ""
  ${Else}
    FileWriteWord $Summary 0xFEFF
  ${EndIf}
  ${Say} "TALVIN2 ${VERSION} setup"
  ; "found" in the list stands for every data folder found.
  Call FindDataFolders
  StrCpy $R3 ""
  StrCpy $R1 1
  ${Do}
    StrCpy $R0 $Chosen
    Call Nth
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${If} $R2 == "found"
      StrCpy $R2 $R9
    ${EndIf}
    ${If} $R2 != ""
      ${If} $R3 == ""
        StrCpy $R3 $R2
      ${Else}
        StrCpy $R3 "$R3;$R2"
      ${EndIf}
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}
  StrCpy $Chosen $R3

  ; The previous install's list, read before the new one is written.
  StrCpy $OldLog ""
  ${If} ${FileExists} "$INSTDIR\install.log"
    InitPluginsDir
    StrCpy $OldLog "$PLUGINSDIR\old-install.log"
    CopyFiles /SILENT "$INSTDIR\install.log" $OldLog
    ${Say} "upgrading the kit in $INSTDIR"
  ${EndIf}

  ; The folders above the kit's that this setup makes are its own too.
  StrCpy $R3 ""
  StrCpy $R0 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$R0\*.*"
    ${OrIf} $R0 == ""
      ${ExitDo}
    ${EndIf}
    StrCpy $R3 "$R3;$R0"
    ${GetParent} $R0 $R0
  ${Loop}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $Log "$INSTDIR\install.log.new" w
  ${If} ${Errors}
    ${Say} "cannot write to $INSTDIR: nothing installed"
    StrCpy $Failed 1
    Goto finish
  ${EndIf}
  FileWriteWord $Log 0xFEFF
  FileWriteUTF16LE $Log "# TALVIN2 install log: what the setup wrote, and what its uninstaller removes$\r$\n"
  ${If} $AllUsers == 1
    !insertmacro LogLine M AllUsers
  ${Else}
    !insertmacro LogLine M CurrentUser
  ${EndIf}
  !insertmacro LogLine V ${VERSION}
  StrCpy $R1 2
  ${Do}
    StrCpy $R0 $R3
    Call Nth
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${If} $R2 != "$INSTDIR"
      !insertmacro LogLine D "$R2"
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}

  ; The old kit's files go (the new kit may have fewer), the user's stay;
  ; the terminals' folders are dealt with one by one below.
  ${If} $OldLog != ""
    FileOpen $0 $OldLog r
    ${Do}
      ClearErrors
      FileReadUTF16LE $0 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      ${TrimNewLines} "$R0" $R0
      StrCpy $R1 $R0 2
      StrCpy $R2 $R0 "" 2
      ${If} $R1 == "F "
        StrLen $R3 "$INSTDIR\"
        StrCpy $R4 $R2 $R3
        ${If} $R4 == "$INSTDIR\"
          Delete $R2
        ${EndIf}
      ${ElseIf} $R1 == "T "
        ; Served before: served again, with the new expert.
        ${If} $Chosen == ""
          StrCpy $Chosen $R2
        ${Else}
          StrCpy $Chosen "$Chosen;$R2"
        ${EndIf}
      ${ElseIf} $R1 == "P "
        StrCpy $WantPath 1
      ${ElseIf} $R1 == "D "
        ; A folder above the kit's that the first install made.
        StrLen $R3 "$R2\"
        StrCpy $R4 $INSTDIR $R3
        ${If} $R4 == "$R2\"
          !insertmacro LogLine D "$R2"
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $0
  ${EndIf}

  SetOutPath "$INSTDIR"
  !include "${KIT_LIST}"
  ${If} $Failed == 1
    ${Say} "the kit in $INSTDIR is incomplete (see above)"
  ${Else}
    ${Say} "kit: $INSTDIR (win32: the 32-bit TALVIN2.dll and the programs; win64: the 64-bit TALVIN2.dll)"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} $AllUsers == 1
    WriteRegStr HKLM "${REG_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${REG_KEY}" "Version" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${Else}
    WriteRegStr HKCU "${REG_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${REG_KEY}" "Version" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${EndIf}

  ${If} $WantPath == 1
    Call AddToPath
  ${EndIf}

  ; Each data folder once, in the order given.
  StrCpy $R5 ";"
  StrCpy $R6 1
  ${Do}
    StrCpy $R0 $Chosen
    StrCpy $R1 $R6
    Call Nth
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $R2
    ${If} $0 != ""
      ; A folder named with a trailing "\" is the same folder.
      StrCpy $R7 $0 1 -1
      ${If} $R7 == "\"
        StrCpy $0 $0 -1
      ${EndIf}
      ClearErrors
      ${WordFind} "$R5" ";$0;" "E+1{" $R7
      ${If} ${Errors}
        StrCpy $R5 "$R5$0;"
        Call ServeTerminal
      ${EndIf}
    ${EndIf}
    IntOp $R6 $R6 + 1
  ${Loop}
  ${If} $R5 == ";"
    ${Say} "no terminal's data folder chosen: no expert installed (copy the kit's MQL4 folder over a terminal's own, or run the setup again)"
  ${EndIf}

  FileClose $Log
  Delete "$INSTDIR\install.log"
  Rename "$INSTDIR\install.log.new" "$INSTDIR\install.log"

  finish:
  ${If} $Failed == 1
    ${Say} "failed: see above"
    SetErrorLevel 1
  ${ElseIf} $Skipped == 1
    ${Say} "done, but not in every terminal's folder (see above)"
    SetErrorLevel 2
  ${Else}
    ${Say} "done"
    SetErrorLevel 0
  ${EndIf}
  ${If} $Summary != ""
    FileClose $Summary
    DetailPrint "this summary: $SummaryFile"
  ${EndIf}
SectionEnd

Function AddToPath
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${ENV_MACHINE}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${ENV_USER}" "Path"
  ${EndIf}
  StrCpy $1 "$INSTDIR\win32"
  ; This setup's strings hold 1024 characters: a longer PATH would come
  ; back cut, so it is left alone.
  StrLen $2 $0
  ${If} $2 > 900
    ${Say} "PATH is too long to change safely here: add $1 to it by hand"
    Return
  ${EndIf}
  Call PathWithout
  ${If} $2 == ""
    StrCpy $2 "$1"
  ${Else}
    StrCpy $2 "$2;$1"
  ${EndIf}
  ${If} $AllUsers == 1
    WriteRegExpandStr HKLM "${ENV_MACHINE}" "Path" $2
  ${Else}
    WriteRegExpandStr HKCU "${ENV_USER}" "Path" $2
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  !insertmacro LogLine P "$1"
  ${Say} "PATH: $1 (for programs started from now on)"
FunctionEnd

; ----------------------------------------------------------- uninstalling

Var UnLeft   ; handle of the list of what could not be removed
Var UnLeftCount

Function un.onInit
  StrCpy $AllUsers 0
  StrCpy $SummaryFile "$TEMP\talvin2-uninstall-summary.txt"
  StrCpy $R0 "/SUMMARY="
  Call un.Option
  ${IfNot} ${Errors}
    StrCpy $SummaryFile $R1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  StrCpy $Summary ""
  ClearErrors
  FileOpen $Summary $SummaryFile w
  ${If} ${Errors}
    StrCpy $Summary ""
  ${Else}
    FileWriteWord $Summary 0xFEFF
  ${EndIf}
  ${Say} "TALVIN2 ${VERSION} uninstall from $INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\install.log"
    ${Say} "no install.log in $INSTDIR: nothing removed"
    SetErrorLevel 1
    Goto finish
  ${EndIf}
  InitPluginsDir
  FileOpen $0 "$INSTDIR\install.log" r
  FileOpen $UnLeft "$PLUGINSDIR\left.log" w
  FileWriteWord $UnLeft 0xFEFF
  StrCpy $UnLeftCount 0
  StrCpy $R5 0
  ; Files first; folders afterwards, each only when empty.
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $R0
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} "$R0" $R0
    StrCpy $R1 $R0 2
    StrCpy $R2 $R0 "" 2
    ${If} $R1 == "M "
      FileWriteUTF16LE $UnLeft "$R0$\r$\n"
      ${If} $R2 == "AllUsers"
        StrCpy $AllUsers 1
        SetShellVarContext all
      ${EndIf}
    ${ElseIf} $R1 == "F "
      ${If} ${FileExists} $R2
        ClearErrors
        Delete $R2
        ${If} ${Errors}
          ${Say} "could not remove $R2 (in use? a terminal with the expert running keeps talvin-bridge.dll open: close it and uninstall again)"
          FileWriteUTF16LE $UnLeft "$R0$\r$\n"
          IntOp $UnLeftCount $UnLeftCount + 1
        ${Else}
          IntOp $R5 $R5 + 1
        ${EndIf}
      ${EndIf}
    ${ElseIf} $R1 == "P "
      Push $R2
      Call un.RemoveFromPath
    ${EndIf}
  ${Loop}
  FileClose $0
  ${Say} "removed $R5 files"
  Push "$INSTDIR\install.log"
  Call un.RemoveFolders
  FileOpen $0 "$INSTDIR\install.log" r
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $R0
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} "$R0" $R0
    StrCpy $R1 $R0 2
    StrCpy $R2 $R0 "" 2
    ${If} $R1 == "T "
      ${Say} "$R2: removed ${EXPERT} and ${BRIDGE}"
    ${EndIf}
  ${Loop}
  FileClose $0
  ; Folders still there hold the user's files, or what could not go.
  FileOpen $0 "$INSTDIR\install.log" r
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $R0
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} "$R0" $R0
    StrCpy $R1 $R0 2
    StrCpy $R2 $R0 "" 2
    ${If} $R1 == "D "
    ${AndIf} ${FileExists} "$R2\*.*"
      FileWriteUTF16LE $UnLeft "$R0$\r$\n"
      StrLen $R3 "$INSTDIR\"
      StrCpy $R4 $R2 $R3
      ${If} $R4 == "$INSTDIR\"
        ${Say} "kept $R2: it holds files this setup did not install"
      ${EndIf}
    ${EndIf}
  ${Loop}
  FileClose $0
  FileClose $UnLeft

  ${If} $UnLeftCount > 0
    ; What is left stays listed, with the uninstaller that removes it.
    Delete "$INSTDIR\install.log"
    CopyFiles /SILENT "$PLUGINSDIR\left.log" "$INSTDIR\install.log"
    ${Say} "not everything could be removed (see above): run the uninstaller again when the terminals are closed"
    SetErrorLevel 2
  ${Else}
    CopyFiles /SILENT "$INSTDIR\install.log" "$PLUGINSDIR\done.log"
    Delete "$INSTDIR\install.log"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folders above the kit's that the setup made, now that it is gone.
    Push "$PLUGINSDIR\done.log"
    Call un.RemoveFolders
    ${If} ${FileExists} "$INSTDIR\*.*"
      ${Say} "kept $INSTDIR: it holds files this setup did not install"
    ${EndIf}
    ${If} $AllUsers == 1
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
      DeleteRegKey HKLM "${REG_KEY}"
    ${Else}
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
      DeleteRegKey HKCU "${REG_KEY}"
    ${EndIf}
    ${Say} "done"
    SetErrorLevel 0
  ${EndIf}
  finish:
  ${If} $Summary != ""
    FileClose $Summary
  ${EndIf}
SectionEnd

; The folders (D lines) of the list named on the stack that are empty,
; deepest first: a few passes over the list.
Function un.RemoveFolders
  Exch $1
  Push $0
  Push $2
  Push $3
  Push $4
  ${For} $2 1 4
    FileOpen $0 $1 r
    ${Do}
      ClearErrors
      FileReadUTF16LE $0 $3
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      ${TrimNewLines} "$3" $3
      StrCpy $4 $3 2
      ${If} $4 == "D "
        StrCpy $4 $3 "" 2
        RMDir $4
      ${EndIf}
    ${Loop}
    FileClose $0
  ${Next}
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd

Function un.RemoveFromPath
  Exch $1
  Push $0
  Push $2
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${ENV_MACHINE}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${ENV_USER}" "Path"
  ${EndIf}
  StrLen $2 $0
  ${If} $2 > 900
    ${Say} "PATH is too long to change safely here: remove $1 from it by hand"
  ${Else}
    Call un.PathWithout
    ${If} $2 == ""
      ${If} $AllUsers == 1
        DeleteRegValue HKLM "${ENV_MACHINE}" "Path"
      ${Else}
        DeleteRegValue HKCU "${ENV_USER}" "Path"
      ${EndIf}
    ${ElseIf} $AllUsers == 1
      WriteRegExpandStr HKLM "${ENV_MACHINE}" "Path" $2
    ${Else}
      WriteRegExpandStr HKCU "${ENV_USER}" "Path" $2
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Say} "PATH: $1 taken off"
  ${EndIf}
  Pop $2
  Pop $0
  Pop $1
FunctionEnd
