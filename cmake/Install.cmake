# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installation the way Linux desktop software is laid out, and a .deb made by
# CPack from the same rules:
#   bin/moxelfilter, bin/moxelfilter-batch
#   share/applications/org.moxelfilter.MoxelFilter.desktop
#   share/metainfo/org.moxelfilter.MoxelFilter.metainfo.xml
#   share/icons/hicolor/<n>x<n>/apps/moxelfilter.png
#   share/man/man1/moxelfilter.1.gz, share/man/man1/moxelfilter-batch.1.gz
#   share/bash-completion/completions/moxelfilter-batch
#   share/doc/moxelfilter/copyright, share/doc/moxelfilter/changelog.gz
include(GNUInstallDirs)

set(MOXEL_APP_ID org.moxelfilter.MoxelFilter)
set(MOXEL_CONTACT "The MoxelFilter developers <developers@moxelfilter.org>")

install(TARGETS moxelfilter moxelfilter-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${MOXEL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${MOXEL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(iconSize 16 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/moxelfilter-${iconSize}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${iconSize}x${iconSize}/apps
      RENAME moxelfilter.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/moxelfilter-batch.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME moxelfilter-batch)

  # Manual pages carry the project's version; they and the changelog are
  # compressed the way Debian wants them: gzip -9, no name or time stamp, so
  # that the same sources always give the same bytes.
  find_program(MOXEL_GZIP gzip REQUIRED)
  set(compressed)
  foreach(page moxelfilter moxelfilter-batch)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
    list(APPEND compressed man/${page}.1)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
  list(APPEND compressed doc/changelog)
  set(compressedOutputs)
  foreach(file ${compressed})
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${file}.gz
      COMMAND ${MOXEL_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/${file} > ${PROJECT_BINARY_DIR}/${file}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/${file}
      VERBATIM)
    list(APPEND compressedOutputs ${PROJECT_BINARY_DIR}/${file}.gz)
  endforeach()
  add_custom_target(moxelfilter-docs ALL DEPENDS ${compressedOutputs})

  install(FILES ${PROJECT_BINARY_DIR}/man/moxelfilter.1.gz ${PROJECT_BINARY_DIR}/man/moxelfilter-batch.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/moxelfilter)
endif()

# Everything the rules above install, without the tests: what scripts/run.sh builds.
add_custom_target(installables)
add_dependencies(installables moxelfilter moxelfilter-batch)
if(TARGET moxelfilter-docs)
  add_dependencies(installables moxelfilter-docs)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME moxelfilter)
set(CPACK_PACKAGE_VENDOR "The MoxelFilter developers")
set(CPACK_PACKAGE_CONTACT "${MOXEL_CONTACT}")
# CPack takes the package's version from the project's, as both programs'
# --version and the manual pages do.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo filter with flat colours and ink outlines")
# The extended description: CPack puts the summary above it, a blank before
# each line and "." on the empty one. Lines within 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION "MoxelFilter smooths a photo with an edge-preserving bilateral filter, paints
its strong edges black and can band its brightness into a few levels.

The window program tunes the filter live with four sliders;
moxelfilter-batch applies it to many files from the command line, and
shares the work of a Slurm job array.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://moxelfilter.org/)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MOXEL_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps works the library packages out from the binaries. Qt's
# platform and JPEG plugins are loaded at run time and so not seen by it; on
# Debian 12 they ship in libqt6gui6, which the binaries already pull in. The
# TIFF and WebP plugins are in a package of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
include(CPack)
