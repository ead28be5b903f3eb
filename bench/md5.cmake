# Our MD5 beside OpenSSL's over the same buffer.
add_executable(bench_md5 ${CMAKE_CURRENT_LIST_DIR}/bench_md5.cpp)
target_link_libraries(bench_md5 PRIVATE core_data OpenSSL::Crypto benchmark::benchmark)
arb_warnings(bench_md5)
