# SPDX-License-Identifier: GPL-3.0-or-later
# Menus during a cyclic poll against mip-sim on a pseudo-terminal, in real
# time with the real clock, ports and wait pump: how soon a clicked menu opens.
add_executable(menu_latency ${CMAKE_CURRENT_LIST_DIR}/menu_latency.cpp)
target_link_libraries(menu_latency PRIVATE korlin_app Qt6::GuiPrivate)
target_compile_definitions(menu_latency PRIVATE MIP_SIM="$<TARGET_FILE:mip-sim>")
add_dependencies(menu_latency mip-sim)
