# Data packets of the 106-field goods structure, 10,000 rows: decode and
# encode beside a raw walk of the same bytes (the floor).
add_executable(bench_datapacket ${CMAKE_CURRENT_LIST_DIR}/bench_datapacket.cpp)
target_link_libraries(bench_datapacket PRIVATE platform_table benchmark::benchmark)
arb_warnings(bench_datapacket)
