# SPDX-License-Identifier: GPL-3.0-or-later
# The whole start-up against mip-sim on a pseudo-terminal, in real time, with
# the real clock, ports and wait pump: how long the GUI thread went without
# handling window events, and how far the pumped pauses land from nominal.
add_executable(startup_pump ${CMAKE_CURRENT_LIST_DIR}/startup_pump.cpp)
target_link_libraries(startup_pump PRIVATE korlin_app)
target_compile_definitions(startup_pump PRIVATE MIP_SIM="$<TARGET_FILE:mip-sim>")
add_dependencies(startup_pump mip-sim)
