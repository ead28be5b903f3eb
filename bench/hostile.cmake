# Hostile inputs against the packet and SOAP readers and the transport: time
# and peak memory of each, in a child process of its own.
add_executable(bench_hostile ${CMAKE_CURRENT_LIST_DIR}/bench_hostile.cpp)
target_link_libraries(bench_hostile PRIVATE platform_soap platform_table Qt6::Network ZLIB::ZLIB)
arb_warnings(bench_hostile)
