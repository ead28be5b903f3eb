# Inflate hook against zlib's own uncompress; writing and parsing a loader call.
add_executable(bench_soap ${CMAKE_CURRENT_LIST_DIR}/bench_soap.cpp)
target_link_libraries(bench_soap PRIVATE platform_soap exchange_sim benchmark::benchmark ZLIB::ZLIB)
target_include_directories(bench_soap PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
arb_warnings(bench_soap)
