# SPDX-License-Identifier: GPL-3.0-or-later
# The program text check of a 108-line МИП text, and render + save of a МИП sub-array.
find_package(benchmark REQUIRED)
add_executable(editor_bench ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(editor_bench PRIVATE korlin_editor benchmark::benchmark benchmark::benchmark_main)
