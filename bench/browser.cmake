# The lot browser: a page of 60 lots with composites loaded and shown, and a
# scroll to the next page, each beside the bare provider calls on loopback.
add_executable(bench_browser ${CMAKE_CURRENT_LIST_DIR}/bench_browser.cpp)
target_link_libraries(bench_browser PRIVATE core_main exchange_sim_provider benchmark::benchmark)
target_include_directories(bench_browser PRIVATE ${PROJECT_SOURCE_DIR}/tests)
arb_warnings(bench_browser)
