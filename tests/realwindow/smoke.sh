#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The built program on a real X display: its window appears under its title,
# shows the shadow-coloured canvas over the control panel, and Ctrl+Q ends it
# with exit code 0.
source "$(dirname "$0")/lib.sh"

start_display
start_program
step "window $main_window is up on $DISPLAY"
check_empty_window "$(screenshot smoke-window)"
quit_program
echo "PASS"
