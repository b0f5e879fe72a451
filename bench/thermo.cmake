# SPDX-License-Identifier: GPL-3.0-or-later
# One thermometry conversion in each direction, per thermocouple type and per resistance thermometer.
find_package(benchmark REQUIRED)
add_executable(thermo_bench ${CMAKE_CURRENT_LIST_DIR}/thermo_bench.cpp)
target_link_libraries(thermo_bench PRIVATE korlin_thermo benchmark::benchmark benchmark::benchmark_main)
