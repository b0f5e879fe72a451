# SPDX-License-Identifier: GPL-3.0-or-later
# korlin-cli monitor's lines: 32 units on 4 simulated lines for 10 minutes of
# virtual time; CPU per poll and the resident memory over the run.
add_executable(unattended_bench ${CMAKE_CURRENT_LIST_DIR}/unattended_bench.cpp)
target_link_libraries(unattended_bench PRIVATE korlin_cli korlin_sim)
