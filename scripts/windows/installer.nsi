# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

; The MoxelFilter installer for 64-bit Windows, built on Linux by
; scripts/windows/package.sh with makensis:
;   makensis -DVERSION=<version> -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> installer.nsi
; Installs both programs with their DLLs and Qt plugins, the licence texts of
; the libraries shipped with them, a Start-menu entry,
; "Open with" for the picture types the program reads, and an uninstaller
; listed among the installed apps. /S installs (and uninstalls) silently.
; A 64-bit installer, like the programs it installs (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include "x64.nsh"

!define APP "MoxelFilter"
!define EXE "moxelfilter.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APPLICATION_KEY "Software\Classes\Applications\${EXE}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${STAGE}\..\moxelfilter.ico"
UninstallIcon "${STAGE}\..\moxelfilter.ico"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; What the program reads: Qt's built-in readers, the plugins installed with
; it (TIFF and WebP among them) and libheif (HEIC, HEIF, AVIF).
!macro forEachPictureSuffix MACRO
  !insertmacro ${MACRO} ".avif"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".gif"
  !insertmacro ${MACRO} ".heic"
  !insertmacro ${MACRO} ".heif"
  !insertmacro ${MACRO} ".ico"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".pbm"
  !insertmacro ${MACRO} ".pgm"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".ppm"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
  !insertmacro ${MACRO} ".webp"
  !insertmacro ${MACRO} ".xbm"
  !insertmacro ${MACRO} ".xpm"
!macroend
!macro offerOpenWith SUFFIX
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "${SUFFIX}" ""
  WriteRegStr HKLM "Software\Classes\${SUFFIX}\OpenWithList\${EXE}" "" ""
!macroend
!macro withdrawOpenWith SUFFIX
  DeleteRegKey HKLM "Software\Classes\${SUFFIX}\OpenWithList\${EXE}"
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${APP} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  ; For every user of the machine: the Start-menu entry and the registry view of 64-bit programs.
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "MoxelFilter"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  !insertmacro forEachPictureSuffix offerOpenWith

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ondravik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  ; The files the installer put there, by name: a folder the user chose may hold more.
  !include "${STAGE}\..\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP}.lnk"
  !insertmacro forEachPictureSuffix withdrawOpenWith
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
