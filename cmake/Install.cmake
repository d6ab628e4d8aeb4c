# Installation the way Linux desktop software is laid out, and a .deb made by
# CPack from the same rules:
#   bin/moxelfilter, bin/moxelfilter-batch
#   share/applications/moxelfilter.desktop
#   share/icons/hicolor/<n>x<n>/apps/moxelfilter.png
include(GNUInstallDirs)

install(TARGETS moxelfilter moxelfilter-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/moxelfilter.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(iconSize 16 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/moxelfilter-${iconSize}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${iconSize}x${iconSize}/apps
      RENAME moxelfilter.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME moxelfilter)
set(CPACK_PACKAGE_VENDOR Ondravik)
set(CPACK_PACKAGE_CONTACT "Ondravik <ondravik@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo filter with flat colours and ink outlines")
set(CPACK_PACKAGE_DESCRIPTION
  "MoxelFilter smooths a photo with an edge-preserving bilateral filter, paints its strong edges black and can band its brightness into a few levels. The window program tunes the filter live with four sliders; moxelfilter-batch applies it to many files from the command line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ondravik <ondravik@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps works the library packages out from the binaries. Qt's
# platform and JPEG plugins are loaded at run time and so not seen by it; on
# Debian 12 they ship in libqt6gui6, which the binaries already pull in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
