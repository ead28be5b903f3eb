# The base bid form over 10,000 goods rows: open, expand all, scroll, edit.
add_executable(bench_base_form ${CMAKE_CURRENT_LIST_DIR}/bench_base_form.cpp)
target_link_libraries(bench_base_form PRIVATE bidform exchange_sim_provider benchmark::benchmark)
target_include_directories(bench_base_form PRIVATE ${PROJECT_SOURCE_DIR}/tests)
arb_warnings(bench_base_form)
