# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The MinGW-w64 cross toolchain, and the picture codecs that build-codecs.sh
# cross-built, found like MinGW's own libraries:
#   -DCMAKE_TOOLCHAIN_FILE=<this file> -DMOXEL_WINDOWS_CODECS=<codec prefix>
# (or as Qt's QT_CHAINLOAD_TOOLCHAIN_FILE). The toolchain file it includes sets
# CMAKE_FIND_ROOT_PATH with a plain set(), so the codecs' prefix is appended
# here, after it; CMake's search prefix "/" for Windows targets then finds
# headers, libraries and package files under it as under the MinGW root.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")

# try_compile projects read this file again: they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOXEL_WINDOWS_CODECS)
if(MOXEL_WINDOWS_CODECS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${MOXEL_WINDOWS_CODECS}")
endif()
