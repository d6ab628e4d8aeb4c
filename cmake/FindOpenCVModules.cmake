# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Provides the imported target moxel::opencv (core + imgproc).
# Debian ships the OpenCV CMake package only with the full libopencv-dev, which
# drags in GUI and video stacks we never use; so fall back to the headers and
# the two libraries directly when the package config is absent.
find_package(OpenCV QUIET COMPONENTS core imgproc)
add_library(moxel_opencv INTERFACE)
add_library(moxel::opencv ALIAS moxel_opencv)
if(OpenCV_FOUND)
  target_include_directories(moxel_opencv INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(moxel_opencv INTERFACE opencv_core opencv_imgproc)
else()
  find_path(MOXEL_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(MOXEL_OPENCV_CORE opencv_core REQUIRED)
  find_library(MOXEL_OPENCV_IMGPROC opencv_imgproc REQUIRED)
  target_include_directories(moxel_opencv SYSTEM INTERFACE ${MOXEL_OPENCV_INCLUDE_DIR})
  target_link_libraries(moxel_opencv INTERFACE ${MOXEL_OPENCV_IMGPROC} ${MOXEL_OPENCV_CORE})
endif()
